// A property list from outside, XML or binary, read as the launcher reads a downloaded Info.plist.
#include "PlatformError.h"
#include "PropertyList.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy, like every list read from a file.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        PropertyList::fromData(bytes);
    } catch (const PlatformError&) {
    }
    return 0;
}
