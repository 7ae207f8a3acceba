/*
 * Lays out an application bundle, signs it, packs it into a disk image and measures the result.
 * The order is fixed: the bundle's files must exist before codesign seals them, the sealed bundle
 * must be finished before hdiutil copies it, and the size and hash must come from the finished
 * image. A failed write, tool run or read leaves build as std::runtime_error, and what was written
 * up to then stays on disk.
 */
#include "DemoImage.h"
#include "DeviceIdentity.h"
#include "InstallerTools.h"
#include "PropertyList.h"
#include "ServiceSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

namespace {

constexpr quint32 machOMagic64 = 0xFEEDFACF;
constexpr quint32 cpuTypeARM64 = 0x0100000C;
constexpr quint32 cpuTypeX86_64 = 0x01000007;

// Shifts instead of copying memory, so the result does not depend on the host's byte order:
// 0xFEEDFACF becomes CF FA ED FE.
QByteArray littleEndian(quint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

constexpr quint32 cpuSubtypeARM64All = 0;
constexpr quint32 cpuSubtypeX86_64All = 3;
constexpr quint32 executeFileType = 2;

// A Mach-O header for the processor, then a shell script: the launcher's checks read the header, while the
// system's executable search falls back to the shell for a file it cannot load, which runs the script. The
// shell reads the header as a command of the first line that does not exist; that line's redirection silences
// the complaint, and the header, which lists no load commands, ends before it. The message window runs in the C
// locale: in a UTF-8 one it asks for font sets that a bare X server lacks, and says so.
QByteArray demoExecutable(const QString& architecture) {
    // An architecture other than "arm64" gets the x86_64 header.
    const bool arm64 = architecture == QLatin1String("arm64");
    // Four fields of 4 bytes and 16 zero bytes make the 32 bytes of a 64-bit Mach-O header. None
    // of them may be 0x0A, which would end the shell's first line before its redirection.
    const QByteArray header = littleEndian(machOMagic64) + littleEndian(arm64 ? cpuTypeARM64 : cpuTypeX86_64) +
                              littleEndian(arm64 ? cpuSubtypeARM64All : cpuSubtypeX86_64All) +
                              littleEndian(executeFileType) + QByteArray(16, '\0');
    // The marker receives the shell's process id. Because exec replaces the shell, the message
    // window keeps that same id.
    const QByteArray script = " 2>/dev/null\n"
                              "# Quor Vessa demo application\n"
                              "if [ -n \"$QUORVESSA_DEMO_MARKER\" ]; then echo $$ > \"$QUORVESSA_DEMO_MARKER\"; fi\n"
                              "if command -v xmessage >/dev/null 2>&1 && [ -n \"$DISPLAY\" ]; then\n"
                              "    exec env LC_ALL=C xmessage -center 'Quor Vessa (demo) is running.'\n"
                              "fi\n"
                              "echo 'Quor Vessa (demo) is running.' >&2\n";
    return header + script;
}

void writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions) {
    // Opening a file does not create its parent directories, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    file.close();
    file.setPermissions(permissions);
}

void runTool(const QString& tool, const QStringList& arguments) {
    QProcess process;
    // With both channels merged, the exception below carries the tool's messages whichever stream
    // they went to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    if (!process.waitForStarted(10'000))
        throw std::runtime_error("cannot start " + tool.toStdString());
    // The exit code means something only after a normal exit, so the status is tested first. A
    // tool still running after two minutes is killed when the QProcess is destroyed.
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(tool.toStdString() + " failed: " + process.readAll().toStdString());
}

QString fileSHA256(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing from the device reads the image in pieces instead of loading it whole.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        throw std::runtime_error("cannot read " + path.toStdString());
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

DemoImage DemoImage::build(const QString& directory, const QString& version) {
    DemoImage image;
    image.version = version;
    image.architecture = DeviceIdentity::architecture();

    const QString volume = directory + QStringLiteral("/volume");
    // The whole folder goes into the image, so files left by an earlier build would be packed too.
    QDir(volume).removeRecursively();
    const QString bundle = volume + QStringLiteral("/Quor Vessa.app");
    // CFBundleExecutable must equal the file name written under Contents/MacOS below.
    const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), ServiceSettings::productBundleIdentifier},
                           {QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL")},
                           {QStringLiteral("QuorVessaEdition"), QStringLiteral("full")},
                           {QStringLiteral("CFBundleExecutable"), QStringLiteral("QuorVessa")},
                           {QStringLiteral("CFBundleShortVersionString"), version},
                           {QStringLiteral("CFBundleName"), QStringLiteral("Quor Vessa")}};
    // These are the modes 0644 and, with the execute bits added, 0755.
    const auto readable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto executable = readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    writeFile(bundle + QStringLiteral("/Contents/Info.plist"), PropertyList::toXml(info), readable);
    writeFile(bundle + QStringLiteral("/Contents/MacOS/QuorVessa"), demoExecutable(image.architecture), executable);
    writeFile(bundle + QStringLiteral("/Contents/Resources/ReadMe.txt"),
              "A demonstration bundle served by the Quor Vessa demo service.\n", readable);
    // The seal covers the bundle's contents, so a file changed after this step would break it. The
    // identity "-" asks for an ad hoc signature, which needs no certificate.
    runTool(InstallerTools::installedToolPath(QStringLiteral("codesign")),
            {QStringLiteral("--sign"), QStringLiteral("-"), bundle});

    image.path = directory + QStringLiteral("/QuorVessa-%1-%2.dmg").arg(version, image.architecture);
    // hdiutil create refuses to overwrite an existing image unless told to.
    QFile::remove(image.path);
    runTool(InstallerTools::installedToolPath(QStringLiteral("hdiutil")),
            {QStringLiteral("create"), QStringLiteral("-srcfolder"), volume, image.path});
    image.bytes = QFileInfo(image.path).size();
    image.sha256 = fileSHA256(image.path);
    return image;
}
