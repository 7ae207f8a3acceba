#pragma once

#include <QByteArray>
#include <QVariant>

// Property lists in XML or binary form, as Qt values: dictionaries become QVariantMap, arrays QVariantList,
// strings QString, integers qint64 (quint64 for those past qint64's range), reals double, Booleans bool, dates
// QDateTime (to the millisecond) and data QByteArray. Every value is read as written or the list is refused:
// nothing is clamped, wrapped or dropped.
namespace PropertyList {

// Parses either form; throws PlatformError (PropertyList) when the bytes are no property list, or hold a value
// these types cannot carry as written.
QVariant fromData(const QByteArray& data);

// Writes a value of the types above as an XML property list; throws PlatformError (PropertyList) for what the
// form cannot carry.
QByteArray toXml(const QVariant& value);

// Writes a value of the types above as a binary property list; throws likewise.
QByteArray toBinary(const QVariant& value);

} // namespace PropertyList
