// A bundle's seal file from outside, as the signing tool reads it to verify the bundle; and the first bytes
// as a file name from outside, as the tool writes it into a seal.
#include "BundleSeal.h"
#include "PropertyList.h"

#include <QVariantMap>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// A seal holding one file of one segment under `key`, written as the tool writes its seals.
QByteArray sealOf(const QString& key) {
    const QVariantMap entry{{QStringLiteral("size"), qint64(1)}, {QStringLiteral("segments"), QByteArray(32, '\x5a')}};
    return PropertyList::toXml(QVariantMap{{QStringLiteral("segmentSize"), BundleSeal::segmentBytes},
                                           {QStringLiteral("files2"), QVariantMap{{key, entry}}}});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    BundleSeal::parseSeal(QByteArray(bytes, qsizetype(size)));

    // A file name holds at most 255 bytes; the text is made byte by byte, so longer ones add only time.
    const std::string name(bytes, std::min<size_t>(size, 255));
    const QString key = BundleSeal::sealedName(name);
    // Two names must never share a seal entry: the text, "%XX" escapes undone, gives back the very bytes.
    if (QByteArray::fromPercentEncoding(key.toUtf8()) != QByteArray::fromStdString(name))
        std::abort();
    // A sealed name reads back from the seal unchanged, or the bundle holding it could never verify.
    const auto sealed = BundleSeal::parseSeal(sealOf(key));
    if (!sealed || sealed->entries.size() != 1 || sealed->entries.begin()->first != key)
        std::abort();
    return 0;
}
