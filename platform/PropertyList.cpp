#include "PropertyList.h"
#include "BinaryPropertyListReader.h"
#include "BinaryPropertyListWriter.h"
#include "PropertyListFormat.h"
#include "XmlPropertyListReader.h"
#include "XmlPropertyListWriter.h"

namespace {

// What a read list may cost in memory: per object and per byte of text or data, and at most.
constexpr BinaryPropertyListReader::Limits binaryLimits{PropertyListFormat::maximumNesting, 256, 4, 48 * 1024 * 1024};

} // namespace

QVariant PropertyList::fromData(const QByteArray& data) {
    if (data.startsWith("bplist00"))
        return BinaryPropertyListReader::read(data, binaryLimits);
    return XmlPropertyListReader::read(data, PropertyListFormat::maximumNesting);
}

QByteArray PropertyList::toXml(const QVariant& value) {
    return XmlPropertyListWriter::write(value);
}

QByteArray PropertyList::toBinary(const QVariant& value) {
    return BinaryPropertyListWriter::write(value);
}
