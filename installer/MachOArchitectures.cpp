/*
 * Tells from a file's first bytes which of two known processors it is built for. The leading word
 * selects byte order and layout: a thin file names one CPU type, a universal one has a table of
 * them. Unknown types are skipped, and a short header or implausible table gives an empty set.
 */
#include "MachOArchitectures.h"
#include "FileAccess.h"

#include <optional>

namespace {

constexpr quint32 maximumEntries = 32;
constexpr quint32 cpuTypeARM64 = 0x0100000C;
constexpr quint32 cpuTypeX86_64 = 0x01000007;

quint32 word(const QByteArray& bytes, qsizetype offset, bool little) {
    // The step through quint8 keeps bytes from 0x80 up from being sign-extended.
    const auto byte = [&](qsizetype i) { return quint32(quint8(bytes[offset + i])); };
    if (little)
        return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

struct Kind {
    bool little;
    qsizetype entrySize; // 0 for a single-architecture file
};

// The magic is always read big-endian, so a little-endian file shows it reversed: the bytes CF FA
// ED FE arrive as 0xCFFAEDFE and select `little`.
std::optional<Kind> classify(quint32 magic) {
    switch (magic) {
    case 0xCAFEBABE:
        return Kind{false, 20};
    case 0xCAFEBABF:
        return Kind{false, 32};
    case 0xBEBAFECA:
        return Kind{true, 20};
    case 0xBFBAFECA:
        return Kind{true, 32};
    case 0xFEEDFACE:
    case 0xFEEDFACF:
        return Kind{false, 0};
    case 0xCEFAEDFE:
    case 0xCFFAEDFE:
        return Kind{true, 0};
    default:
        return std::nullopt;
    }
}

std::optional<QString> architectureName(quint32 cpuType) {
    if (cpuType == cpuTypeARM64)
        return QStringLiteral("arm64");
    if (cpuType == cpuTypeX86_64)
        return QStringLiteral("x86_64");
    return std::nullopt;
}

} // namespace

QSet<QString> MachOArchitectures::read(const QString& path) {
    return fromHeader(FileAccess::readPrefix(path, headerLimit));
}

QSet<QString> MachOArchitectures::fromHeader(const QByteArray& bytes) {
    if (bytes.size() < 8)
        return {};
    const std::optional<Kind> kind = classify(word(bytes, 0, false));
    if (!kind)
        return {};

    QSet<QString> names;
    if (kind->entrySize == 0) {
        if (const auto name = architectureName(word(bytes, 4, kind->little)))
            names.insert(*name);
        return names;
    }

    const quint32 count = word(bytes, 4, kind->little);
    // Two entries of 20 bytes need 8 + 40 = 48 bytes. The count is limited before it is
    // multiplied, and every later read stays inside `bytes`.
    if (count == 0 || count > maximumEntries || bytes.size() < 8 + qsizetype(count) * kind->entrySize)
        return {};
    for (quint32 i = 0; i < count; ++i) {
        if (const auto name = architectureName(word(bytes, 8 + qsizetype(i) * kind->entrySize, kind->little)))
            names.insert(*name);
    }
    return names;
}
