/*
 * Checks a downloaded file and an application bundle before the installer relies on them. The
 * checks report failure by throwing, so a normal return means the check passed; fileSHA256
 * verifies only the size and leaves comparing the digest to its caller. validateBundle starts from
 * bundleInfo and goes on to the executable, but does not look at the signature: verifySignature is
 * a separate step that runs the signing tool.
 */
#include "FileAccess.h"
#include "InstallerProcess.h"
#include "InstallerTools.h"
#include "LicenseAPIError.h"
#include "MachOArchitectures.h"
#include "PlatformError.h"
#include "ProductInstaller.h"
#include "PropertyList.h"
#include "Sha256.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qsizetype hashChunkBytes = 1'048'576;
constexpr qsizetype maximumInfoBytes = 1'000'000;

LicenseAPIError wrongSize() {
    return LicenseAPIError(QStringLiteral("DOWNLOAD_SIZE"),
                           QStringLiteral("The downloaded installer has an unexpected size. Please try again."));
}

LicenseAPIError notAnApplication() {
    return LicenseAPIError(QStringLiteral("APP_BUNDLE"),
                           QStringLiteral("The installer does not contain the expected application."));
}

LicenseAPIError invalidMetadata() {
    return LicenseAPIError(QStringLiteral("APP_BUNDLE"), QStringLiteral("The application metadata is invalid."));
}

LicenseAPIError wrongIdentity() {
    return LicenseAPIError(
        QStringLiteral("APP_IDENTITY"),
        QStringLiteral("The application does not match the selected Quor Vessa edition and version."));
}

LicenseAPIError wrongArchitecture() {
    return LicenseAPIError(QStringLiteral("APP_ARCHITECTURE"),
                           QStringLiteral("This application is not compatible with this Mac’s processor."));
}

LicenseAPIError badSignature() {
    return LicenseAPIError(
        QStringLiteral("APP_SIGNATURE"),
        QStringLiteral("The application failed its code-signature verification. Please download it again."));
}

// Closes the descriptor on every way out; an error while closing changes nothing.
struct FileDescriptor {
    // Must be an open descriptor with a single owner, since a copy of this struct would close it a
    // second time.
    int fd;
    ~FileDescriptor() { ::close(fd); }
};

} // namespace

QString ProductInstaller::fileSHA256(const QString& path, qint64 expectedBytes, const CancellationToken& cancellation) {
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat attributes;
    if (::stat(nativePath.constData(), &attributes) != 0)
        throw PlatformError::fromErrno(errno, path);
    // Comparing the size first spares hashing a download that was cut short.
    if (qint64(attributes.st_size) != expectedBytes)
        throw wrongSize();

    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw PlatformError::fromErrno(errno, path);
    const FileDescriptor file{fd};

    Sha256 hash;
    // One buffer is reused for all chunks, so memory use does not grow with the file.
    std::vector<char> chunk(hashChunkBytes);
    for (;;) {
        const ssize_t count = ::read(file.fd, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw PlatformError::fromErrno(errno, path);
        if (count == 0)
            break;
        // Asked once per chunk, after the read and before hashing, so a cancellation waits for one
        // chunk at most; an empty file never asks.
        cancellation.throwIfCancelled();
        hash.addData(QByteArrayView(chunk.data(), count));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QVariantMap ProductInstaller::bundleInfo(const QString& bundleLocation) {
    const QString bundle = FileAccess::withoutTrailingSlashes(bundleLocation);
    const QByteArray nativeBundle = QFile::encodeName(bundle);
    struct stat attributes;
    // lstat sees a link as a link, so a bundle path that is a link is refused. With a trailing
    // slash the link would be followed, which is why slashes are stripped first.
    if (::lstat(nativeBundle.constData(), &attributes) != 0)
        throw PlatformError::fromErrno(errno, bundle);
    if (!S_ISDIR(attributes.st_mode))
        throw notAnApplication();

    const QString infoPath = bundle + QStringLiteral("/Contents/Info.plist");
    // The file is checked and read through one descriptor, so a link moved meanwhile changes neither.
    std::optional<FileAccess::OpenFile> info;
    try {
        info.emplace(infoPath);
    } catch (const PlatformError&) {
        // Refines a failed opening: a path that resolves to somewhere outside the bundle is
        // reported as invalid metadata, while other failures keep the platform's own error.
        if (FileAccess::resolvedPath(infoPath) && !FileAccess::liesInside(infoPath, bundle))
            throw invalidMetadata();
        throw;
    }
    if (!info->liesInside(bundle))
        throw invalidMetadata();

    // One byte beyond the limit is enough to refuse; a huge file is never held whole.
    const QByteArray bytes = info->readPrefix(maximumInfoBytes + 1);
    // Exactly 1,000,000 bytes pass; the extra byte requested above makes 1,000,001 and is refused
    // before parsing.
    if (bytes.size() > maximumInfoBytes)
        throw invalidMetadata();
    const QVariant root = PropertyList::fromData(bytes);
    // A property list may also have an array or a plain value as its root, which has no keys to
    // check.
    if (root.typeId() != QMetaType::QVariantMap)
        throw invalidMetadata();
    return root.toMap();
}

void ProductInstaller::validateBundle(const QString& bundleLocation, const AppIdentity& identity,
                                      const std::optional<QString>& version, const QString& architecture) {
    const QString bundle = FileAccess::withoutTrailingSlashes(bundleLocation);
    const QVariantMap info = bundleInfo(bundle);
    // The executable's name is required to be the fixed one, so the file examined below is the one
    // the bundle declares. Without a `version` the version text is not compared.
    if (!infoHasText(info, QStringLiteral("CFBundleIdentifier"), identity.bundleID) ||
        !infoHasText(info, QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL")) ||
        !infoHasText(info, QStringLiteral("QuorVessaEdition"), identity.edition) ||
        !infoHasText(info, QStringLiteral("CFBundleExecutable"), QStringLiteral("QuorVessa")) ||
        (version && !infoHasText(info, QStringLiteral("CFBundleShortVersionString"), *version)))
        throw wrongIdentity();

    const QString executable = bundle + QStringLiteral("/Contents/MacOS/QuorVessa");
    std::optional<FileAccess::OpenFile> file;
    try {
        file.emplace(executable);
    } catch (const PlatformError&) {
        // Where it lies and whether it may run are checked before it is read, so they decide first.
        if (!FileAccess::liesInside(executable, bundle) || ::access(QFile::encodeName(executable).constData(), X_OK))
            throw wrongArchitecture();
        throw;
    }
    // Repeats both conditions on the opened file, because the path may lead elsewhere by now.
    if (!file->liesInside(bundle) || !file->isExecutable())
        throw wrongArchitecture();
    // A universal file passes when one of its architectures fits: "arm64" is accepted from a file
    // naming both "arm64" and "x86_64".
    if (!MachOArchitectures::fromHeader(file->readPrefix(MachOArchitectures::headerLimit)).contains(architecture))
        throw wrongArchitecture();
}

QCoro::Task<void> ProductInstaller::verifySignature(const QString& bundle) {
    QStringList arguments{QLatin1String("--verify"), QLatin1String("--deep"), QLatin1String("--strict")};
    // Taken from `bundle` before the co_await, as the caller's string may be gone after it. An
    // absolute path starts with a slash, so the tool cannot mistake it for an option.
    arguments.append(QFileInfo(bundle).absoluteFilePath());
    const QString tool = InstallerTools::codesignPath();
    const InstallerProcess::Result result = co_await InstallerProcess::run(tool, arguments);
    // Non-zero also covers a tool ended by a signal, so an interrupted verification counts as a
    // failed one.
    if (result.status != 0)
        throw badSignature();
}

bool ProductInstaller::infoHasText(const QVariantMap& info, const QString& key, const QString& expected) {
    const auto found = info.constFind(key);
    // The type is checked because toString would also convert other values: a number 1 would
    // otherwise equal the text "1". A missing key is a plain mismatch.
    return found != info.constEnd() && found->typeId() == QMetaType::QString && found->toString() == expected;
}
