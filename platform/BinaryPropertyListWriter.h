#pragma once

#include <QByteArray>
#include <QVariant>

// Binary property lists as BinaryPropertyListReader reads them back, value for value. Nothing is shared: every
// value is an object of its own.
namespace BinaryPropertyListWriter {

// Throws when the value holds text with NUL or half a surrogate pair.
QByteArray write(const QVariant& value);

} // namespace BinaryPropertyListWriter
