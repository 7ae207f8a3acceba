// An executable's first bytes from outside, as the installer reads them to learn its architectures.
#include "MachOArchitectures.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Not a copy: a read past the header's last byte shows.
    MachOArchitectures::fromHeader(QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                           std::min(qsizetype(size), MachOArchitectures::headerLimit)));
    return 0;
}
