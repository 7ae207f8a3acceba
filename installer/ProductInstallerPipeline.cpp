/*
 * Runs an installation from download to clean-up and reports its phase and progress on the way.
 * install drives it in two stages that clean up differently: before the image is attached, a
 * failure only has to remove the work directory; afterwards the volume must be ejected first. Each
 * work directory is paired with a lock file, and the claim on that lock tells a running
 * installation's directory from a leftover one. Every run sweeps up leftovers before it claims a
 * directory of its own.
 */
#include "DetachedTask.h"
#include "DeviceIdentity.h"
#include "InstallationClaim.h"
#include "InstallerDownload.h"
#include "InstallerProcess.h"
#include "InstallerTools.h"
#include "ItemRemoval.h"
#include "LicenseAPIError.h"
#include "PlatformError.h"
#include "ProductInstaller.h"
#include "RunningApplications.h"
#include "UserDirectories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

const QString downloadingPhase = QStringLiteral("Downloading Quor Vessa");
// The download fills the first 65 % of the bar, so a fraction of 0.5 shows as 0.325; the later
// steps set fixed values from 0.68 upwards.
constexpr double downloadShare = 0.65;

LicenseAPIError installationBusy() {
    return LicenseAPIError(QStringLiteral("INSTALL_BUSY"), QStringLiteral("An installation is already in progress."));
}

LicenseAPIError checksumMismatch() {
    return LicenseAPIError(QStringLiteral("DOWNLOAD_CHECKSUM"),
                           QStringLiteral("The downloaded installer failed its integrity check. Please try again."));
}

LicenseAPIError mountFailed() {
    return LicenseAPIError(QStringLiteral("INSTALL_MOUNT"),
                           QStringLiteral("The verified installer could not be mounted."));
}

LicenseAPIError volumeLeftMounted() {
    return LicenseAPIError(QStringLiteral("INSTALL_CLEANUP"),
                           QStringLiteral("Quor Vessa was installed, but its installer volume could not be ejected. "
                                          "Eject the Quor Vessa volume in Finder."));
}

// Rethrows the error to sort it by type, so the pointer must not be null. LauncherError comes
// first, so that its localized text is preferred to what().
QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LauncherError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

// Creates the directory and its missing parents, each with access for the owner only (whatever the umask).
void createPrivateDirectories(const QString& path) {
    QStringList missing;
    // Walks up until something exists, putting each parent in front. If only /tmp exists,
    // /tmp/a/volume gives /tmp/a and then /tmp/a/volume, the order in which mkdir needs them.
    for (QString current = QDir::cleanPath(path); !QFileInfo::exists(current); current = QFileInfo(current).path()) {
        missing.prepend(current);
        // The root is its own parent, so without this the walk could not end there.
        if (current == QFileInfo(current).path())
            break;
    }
    for (const QString& directory : missing) {
        const QByteArray native = QFile::encodeName(directory);
        if (::mkdir(native.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            throw PlatformError::fromErrno(errno, directory);
        }
        // mkdir applies the umask to its mode: under 0277 the directory would get 0500, and
        // creating the next one inside it would fail.
        if (::chmod(native.constData(), 0700) != 0)
            throw PlatformError::fromErrno(errno, directory);
    }
}

// Leaves the optional empty even when the release fails, and does nothing on an empty one, so a
// second call is harmless.
void releaseClaim(std::optional<InstallationClaim>& claim) {
    if (!claim)
        return;
    try {
        claim->release();
    } catch (const PlatformError&) {
        // Nothing is logged: a lock file that stays only makes a later installation look at the directory again.
    }
    claim.reset();
}

const QString workPrefix = QStringLiteral("quorvessa-install-");

// The lock lies beside the work directory, not inside it, so it can be taken before the directory
// exists and held until after its removal.
QString workLock(const QString& temporary, const QString& uuid) {
    return temporary + QStringLiteral("/.") + workPrefix + uuid + QStringLiteral(".lock");
}

// Removes the work directory with everything in it and then lets go of its claim. A directory that stays counts as
// abandoned once its claim is gone, and a later installation tries again.
void removeWorkDirectory(const QString& path, std::optional<InstallationClaim>& claim) {
    // The directory goes while the claim is still held; released earlier, it could be claimed by
    // another sweep in the middle of the removal.
    try {
        ItemRemoval::removeItem(path);
    } catch (const PlatformError&) {
        // A clean-up step's failure is dropped here; the next installation's sweep removes what stays.
    }
    releaseClaim(claim);
}

std::optional<dev_t> fileSystemNumber(const QString& path) {
    struct stat attributes;
    if (::stat(QFile::encodeName(path).constData(), &attributes) != 0)
        return std::nullopt;
    return attributes.st_dev;
}

// Whether a detach run started and exited with status 0; a tool that cannot be started counts as failed.
QCoro::Task<bool> detached(QStringList arguments) {
    const QString tool = InstallerTools::hdiutilPath();
    try {
        const InstallerProcess::Result result = co_await InstallerProcess::run(tool, arguments);
        co_return result.status == 0;
    } catch (const PlatformError&) {
        co_return false;
    }
}

} // namespace

std::function<void(double)> ProductInstaller::progressForwarder() {
    QPointer<ProductInstaller> installer(this);
    return [installer](double fraction) {
        // The application object outlives every installer: posting to it is safe from any thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [installer, fraction] {
                // Tested when the queued call runs, not when it is posted. A last report of 1.0
                // that arrives after the download phase would otherwise pull the bar from 0.68
                // back to 0.65.
                if (!installer || !installer->busy() || installer->phase() != downloadingPhase)
                    return;
                installer->setProgress(downloadShare * std::clamp(fraction, 0.0, 1.0));
            },
            Qt::QueuedConnection);
    };
}

// A mounted volume has a device number other than that of the directory around it. If either path
// cannot be read the answer is none, which callers must not take for "not mounted": they compare
// with false explicitly.
std::optional<bool> ProductInstaller::isMounted(const QString& mountPoint, const QString& workDirectory) {
    const std::optional<dev_t> volume = fileSystemNumber(mountPoint);
    const std::optional<dev_t> work = fileSystemNumber(workDirectory);
    if (!volume || !work)
        return std::nullopt;
    return *volume != *work;
}

// True means that the volume is gone or was never there. The check after the first failed detach
// covers an attach that never succeeded, where there is nothing to detach; only then is force
// tried.
QCoro::Task<bool> ProductInstaller::ejectVolume(QString mountPoint, QString workDirectory) {
    QStringList detach{QStringLiteral("detach"), mountPoint};
    if (co_await detached(std::move(detach)))
        co_return true;
    if (isMounted(mountPoint, workDirectory) == false)
        co_return true;
    QStringList forced{QStringLiteral("detach"), QStringLiteral("-force"), mountPoint};
    if (co_await detached(std::move(forced)))
        co_return true;
    co_return isMounted(mountPoint, workDirectory) == false;
}

QCoro::Task<void> ProductInstaller::removeAbandonedWork(QString temporary) {
    static const QRegularExpression workName(QRegularExpression::anchoredPattern(QStringLiteral(
        "\\.?quorvessa-install-([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})(\\.lock)?")));
    QStringList uuids;
    const QStringList names = QDir(temporary).entryList({workPrefix + u'*', u'.' + workPrefix + u'*'},
                                                        QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = workName.match(name);
        // A leading dot and the ".lock" ending must occur together or not at all. A directory and
        // its lock carry the same UUID, which is listed once.
        if (match.hasMatch() && name.startsWith(u'.') == match.hasCaptured(2) && !uuids.contains(match.captured(1)))
            uuids << match.captured(1);
    }
    for (const QString& uuid : uuids) {
        const QString lock = workLock(temporary, uuid);
        // A directory without its lock file was given up by its installation (its volume would not eject): claim it
        // here. One whose lock is held belongs to a running installation.
        std::optional<InstallationClaim> claim = InstallationClaim::takeOver(lock);
        if (!claim) {
            try {
                claim.emplace(InstallationClaim::make(lock));
            } catch (const PlatformError&) {
                continue;
            }
        }
        const QString work = temporary + u'/' + workPrefix + uuid;
        struct stat attributes;
        // lstat does not follow a link, so only a real directory counts, and it must belong to
        // this user because the temporary folder may be shared.
        if (::lstat(QFile::encodeName(work).constData(), &attributes) == 0 && S_ISDIR(attributes.st_mode) &&
            attributes.st_uid == ::geteuid()) {
            const QString volume = work + QStringLiteral("/volume");
            struct stat mountPoint;
            // If the run ended before the mount point was created, isMounted would answer none and
            // ejectVolume could never succeed, so the directory would stay for good. Other lstat
            // errors still count as possibly mounted.
            const bool volumeMissing =
                ::lstat(QFile::encodeName(volume).constData(), &mountPoint) != 0 && errno == ENOENT;
            if (!volumeMissing && isMounted(volume, work) != false && !co_await ejectVolume(volume, work)) {
                claim.reset(); // still mounted: left for another try
                continue;
            }
            removeWorkDirectory(work, claim);
        }
        // Has work to do only when a lock was found without a usable directory; after
        // removeWorkDirectory the claim is already empty.
        releaseClaim(claim);
    }
}

QCoro::Task<void> ProductInstaller::install(CatalogProduct product, QString edition, CancellationToken cancellation) {
    // Nothing is awaited between this test and setBusy(true), so a second call on the same thread
    // cannot slip in between. Errors up to there leave phase, progress and message as they were.
    if (busy())
        throw installationBusy();
    const ValidatedManifest manifest = validateManifest(product, edition, DeviceIdentity::architecture());
    const AppIdentity& identity = manifest.identity;
    const DownloadAsset& asset = manifest.asset;

    setBusy(true);
    setErrorMessage(std::nullopt);
    setProgress(0);
    setPhase(QStringLiteral("Preparing installation"));

    const QString temporary = UserDirectories::temporary();
    // Upper case is required: toString gives lower-case digits, which the pattern in
    // removeAbandonedWork does not match, so a leftover directory would never be found.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString workDirectory = temporary + u'/' + workPrefix + uuid;
    const QString mountPoint = workDirectory + QStringLiteral("/volume");
    const QString image = workDirectory + QStringLiteral("/installer.dmg");
    const QString volumeApplication = mountPoint + QLatin1Char('/') + identity.appName;
    std::optional<InstallationClaim> claim;

    try {
        // Asked early to spare a useless download; installBundle asks again just before it changes
        // the destination.
        if (RunningApplications::current().isRunning(identity.bundleID))
            throw applicationRunning(identity);
        QCoro::Task<void> tidying = removeAbandonedWork(temporary);
        co_await tidying;
        // Claimed before it exists, so that no other installation ever sees the directory unclaimed.
        claim.emplace(InstallationClaim::make(workLock(temporary, uuid)));
        // Also creates the work directory, as the parent of the mount point, and so the place for
        // the image.
        createPrivateDirectories(mountPoint);

        setPhase(downloadingPhase);
        InstallerDownload download(image, asset.bytes, progressForwarder(), transportOptions);
        // Declared after the download and therefore destroyed before it, since the callback holds
        // a reference to it.
        const CancellationToken::Registration stopping = cancellation.onCancel([&download] { download.cancel(); });
        QCoro::Task<QString> downloading = download.download(manifest.url);
        const QString file = co_await downloading;
        cancellation.throwIfCancelled();

        setPhase(QStringLiteral("Verifying download"));
        setProgress(0.68);
        // The hash has a cancellation state of its own: the installation's does not stop it.
        auto hashing = [file, bytes = asset.bytes] { return fileSHA256(file, bytes); };
        const QString digest = co_await runDetached(std::move(hashing));
        // The expected digest may use either letter case, as isSHA256Text accepts both.
        if (digest.compare(asset.sha256, Qt::CaseInsensitive) != 0)
            throw checksumMismatch();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Nothing is mounted yet, so the directory can go at once. The claim may still be empty,
        // if the application was running or the sweep threw.
        removeWorkDirectory(workDirectory, claim);
        setPhase(QStringLiteral("Installation stopped"));
        setErrorMessage(describe(error));
        setBusy(false);
        throw;
    }

    // The error is stored because a catch block may not contain co_await, and ejecting the volume
    // has to be awaited.
    std::exception_ptr installationError;
    bool installed = false;
    try {
        setPhase(QStringLiteral("Mounting verified installer"));
        setProgress(0.73);
        const QString tool = InstallerTools::hdiutilPath();
        // The explicit mount point makes the volume's path known in advance, so the tool's output
        // need not be read. "-nobrowse" keeps the volume out of Finder.
        const QStringList attach{QStringLiteral("attach"),
                                 image,
                                 QStringLiteral("-readonly"),
                                 QStringLiteral("-nobrowse"),
                                 QStringLiteral("-noautoopen"),
                                 QStringLiteral("-mountpoint"),
                                 mountPoint,
                                 QStringLiteral("-plist")};
        const InstallerProcess::Result attached = co_await InstallerProcess::run(tool, attach);
        if (attached.status != 0)
            throw mountFailed();

        setPhase(QStringLiteral("Verifying application"));
        setProgress(0.79);
        validateBundle(volumeApplication, identity, asset.version, DeviceIdentity::architecture());
        co_await verifySignature(volumeApplication);
        cancellation.throwIfCancelled();

        setPhase(QStringLiteral("Installing Quor Vessa"));
        setProgress(0.86);
        QCoro::Task<void> placing = installBundle(volumeApplication, identity, asset.version, cancellation);
        co_await placing;
        // Once this is set, only a failed eject can still raise an error; the phase then reads
        // "Installed" and progress stays at the 0.98 set by installBundle.
        installed = true;
    } catch (...) {
        installationError = std::current_exception();
    }

    // Runs after success, failure and cancellation alike, and before the removal, which would
    // otherwise descend into the mounted volume.
    if (co_await ejectVolume(mountPoint, workDirectory)) {
        removeWorkDirectory(workDirectory, claim);
    } else {
        // Left with its volume; unclaimed, so that a later installation ejects and removes it.
        releaseClaim(claim);
        // An earlier error takes precedence, so the user hears why the installation failed rather
        // than about the volume.
        if (!installationError)
            installationError = std::make_exception_ptr(volumeLeftMounted());
    }

    if (installationError) {
        setPhase(installed ? QStringLiteral("Installed") : QStringLiteral("Installation stopped"));
        setErrorMessage(describe(installationError));
        setBusy(false);
        std::rethrow_exception(installationError);
    }
    setPhase(QStringLiteral("Installation complete"));
    setProgress(1);
    setBusy(false);
}
