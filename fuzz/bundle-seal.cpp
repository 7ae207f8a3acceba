// A bundle's seal file from outside, as the signing tool reads it to verify the bundle; and the first bytes
// as a file name from outside, written as seal text.
#include "BundleSeal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    BundleSeal::parseSeal(QByteArray(bytes, qsizetype(size)));

    // A file name holds at most 255 bytes; the text is made byte by byte, so longer ones add only time.
    const std::string name(bytes, std::min<size_t>(size, 255));
    // Two names must never share a seal entry: the text, "%XX" escapes undone, gives back the very bytes.
    const QByteArray text = BundleSeal::sealedName(name).toUtf8();
    if (QByteArray::fromPercentEncoding(text) != QByteArray::fromStdString(name))
        std::abort();
    return 0;
}
