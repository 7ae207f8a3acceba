// A property list from outside, XML or binary, read as the launcher reads a downloaded Info.plist.
#include "PlatformError.h"
#include "PropertyList.h"

#include <cstdint>
#include <cstdlib>

namespace {

// What a list reads as is written back unchanged: the value read from a written list writes the same bytes.
void requireStableWriting(const QVariant& value, QByteArray (*write)(const QVariant&)) {
    QByteArray written;
    try {
        written = write(value);
    } catch (const PlatformError&) {
        return; // a value the form cannot carry, such as a date outside the years an XML list names
    }
    if (write(PropertyList::fromData(written)) != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy, like every list read from a file.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QVariant value;
    try {
        value = PropertyList::fromData(bytes);
    } catch (const PlatformError&) {
        return 0;
    }
    requireStableWriting(value, PropertyList::toXml);
    requireStableWriting(value, PropertyList::toBinary);
    return 0;
}
