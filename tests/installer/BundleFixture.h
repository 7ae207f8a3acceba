#pragma once

#include "PropertyList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QVariantMap>

// Application bundles and Mach-O headers made from bytes, for the installer's tests.
namespace BundleFixture {

constexpr quint32 cpuARM64 = 0x0100000C;
constexpr quint32 cpuX86_64 = 0x01000007;

inline QByteArray word(quint32 value, bool little) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[little ? i : 3 - i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A single-architecture header: the magic, the CPU type and a zeroed rest.
inline QByteArray thinHeader(quint32 cpuType, bool little = true, bool is64 = true) {
    const quint32 magic = is64 ? 0xFEEDFACF : 0xFEEDFACE;
    return word(magic, little) + word(cpuType, little) + QByteArray(24, '\0');
}

// A universal header with one entry per CPU type; `count` overrides the entry count written.
inline QByteArray universalHeader(const QList<quint32>& cpuTypes, bool little = false, bool entries64 = false,
                                  std::optional<quint32> count = std::nullopt) {
    const quint32 magic = entries64 ? 0xCAFEBABF : 0xCAFEBABE;
    QByteArray bytes = word(magic, little) + word(count.value_or(quint32(cpuTypes.size())), little);
    for (const quint32 cpu : cpuTypes)
        bytes += word(cpu, little) + QByteArray(entries64 ? 28 : 16, '\x7f');
    return bytes;
}

inline QVariantMap validInfo(const QString& version = QStringLiteral("2.4.0")) {
    return {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("example.quorvessa.app")},
            {QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL")},
            {QStringLiteral("QuorVessaEdition"), QStringLiteral("full")},
            {QStringLiteral("CFBundleExecutable"), QStringLiteral("QuorVessa")},
            {QStringLiteral("CFBundleShortVersionString"), version},
            {QStringLiteral("CFBundleName"), QStringLiteral("Quor Vessa")}};
}

inline void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    file.close();
    QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (executable)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    file.setPermissions(permissions);
}

// A bundle at `path` with the Info.plist and executable given, universal arm64 and x86_64 unless told.
inline QString make(const QString& path, const QVariantMap& info = validInfo(),
                    const QByteArray& executable = universalHeader({cpuX86_64, cpuARM64})) {
    writeFile(path + QStringLiteral("/Contents/Info.plist"), PropertyList::toXml(info));
    writeFile(path + QStringLiteral("/Contents/MacOS/QuorVessa"), executable, true);
    writeFile(path + QStringLiteral("/Contents/Resources/Artwork.bin"), QByteArray(300, 'a'));
    return path;
}

// Every item below `root` with its type, permissions, size, time and content digest, to prove nothing changed.
// `asCopy` names items relative to `root` and leaves out folder sizes, which depend on how a folder was filled:
// what a faithful copy elsewhere matches.
inline QStringList snapshot(const QString& root, bool asCopy = false) {
    QStringList items;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const bool folder = info.isDir() && !info.isSymLink();
        QString line = QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(info.filePath(), info.isSymLink() ? info.symLinkTarget() : QString())
                           .arg(int(info.permissions()))
                           .arg(asCopy && folder ? -1 : info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch());
        if (info.isFile() && !info.isSymLink()) {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                line +=
                    QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        }
        items << (asCopy ? line.replace(root, QString()) : line);
    }
    items.sort();
    return items;
}

} // namespace BundleFixture
