#pragma once

#include <QByteArray>
#include <QVariant>

// XML property lists as XmlPropertyListReader reads them back, value for value.
namespace XmlPropertyListWriter {

// Throws when the value holds what the XML form cannot carry: text with NUL or half a surrogate pair, a date
// outside the years 1 to 9999.
QByteArray write(const QVariant& value);

} // namespace XmlPropertyListWriter
