#pragma once

#include <QByteArray>
#include <QVariant>

// Property lists in XML or binary form, as Qt values: dictionaries become QVariantMap, arrays QVariantList,
// strings QString, integers qint64, reals double, Booleans bool, dates QDateTime and data QByteArray.
namespace PropertyList {

// Parses either form; throws PlatformError (PropertyList) when the bytes are no property list.
QVariant fromData(const QByteArray& data);

// Writes a value of the types above as an XML property list.
QByteArray toXml(const QVariant& value);

// Writes a value of the types above as a binary property list.
QByteArray toBinary(const QVariant& value);

} // namespace PropertyList
