#include "AtomicRename.h"
#include "BundleCopy.h"
#include "DetachedTask.h"
#include "DeviceIdentity.h"
#include "InstallationClaim.h"
#include "ItemRemoval.h"
#include "LicenseAPIError.h"
#include "PlatformError.h"
#include "ProductInstaller.h"
#include "RunningApplications.h"
#include "UserDirectories.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace {

LicenseAPIError applicationsNotAFolder() {
    return LicenseAPIError(QStringLiteral("INSTALL_LOCATION"),
                           QStringLiteral("Your Applications folder must be a regular folder."));
}

LicenseAPIError destinationOccupied() {
    return LicenseAPIError(QStringLiteral("INSTALL_CONFLICT"),
                           QStringLiteral("An unexpected item already occupies the Quor Vessa installation location. "
                                          "Move it in Finder before installing."));
}

LicenseAPIError exchangeFailed() {
    return LicenseAPIError(QStringLiteral("INSTALL_REPLACE"),
                           QStringLiteral("The existing application could not be replaced. Close Quor Vessa and try "
                                          "again."));
}

LicenseAPIError rollbackFailed(const QString& staging) {
    return LicenseAPIError(
        QStringLiteral("INSTALL_ROLLBACK"),
        QStringLiteral("Installation could not be verified. Your previous application is preserved at %1.")
            .arg(staging));
}

LicenseAPIError moveFailed() {
    return LicenseAPIError(QStringLiteral("INSTALL_COPY"),
                           QStringLiteral("Quor Vessa could not be moved into your Applications folder."));
}

// Whether anything, a dangling link included, lies at the path.
bool itemExists(const QString& path) {
    struct stat attributes;
    return ::lstat(QFile::encodeName(path).constData(), &attributes) == 0 || errno != ENOENT;
}

struct stat itemAttributes(const QString& path) {
    struct stat attributes;
    if (::lstat(QFile::encodeName(path).constData(), &attributes) != 0)
        throw PlatformError::fromErrno(errno, path);
    return attributes;
}

void prepareApplicationsFolder(const QString& folder) {
    if (itemExists(folder)) {
        if (!S_ISDIR(itemAttributes(folder).st_mode))
            throw applicationsNotAFolder();
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        throw PlatformError::fromErrno(error.value(), folder);
}

// The contract and then the signature; the architecture is asked anew for every check. The arguments must outlive
// the awaited task.
QCoro::Task<void> checkBundle(const QString& bundle, const ProductInstaller::AppIdentity& identity,
                              const QString& version) {
    ProductInstaller::validateBundle(bundle, identity, version, DeviceIdentity::architecture());
    co_await ProductInstaller::verifySignature(bundle);
}

const QString stagingPrefix = QStringLiteral("/.quorvessa-stage-");

QString stagingLock(const QString& applications, const QString& uuid) {
    return applications + stagingPrefix + uuid + QStringLiteral(".lock");
}

QString stagingCopy(const QString& applications, const QString& uuid) {
    return applications + stagingPrefix + uuid + QStringLiteral(".app");
}

// Removes the staging copies of placements that ended without their clean-up. A copy whose lock file is gone was
// kept on purpose (it holds a previous application) and stays; one whose lock a running placement holds is its own.
void removeAbandonedStaging(const QString& applications) {
    static const QRegularExpression lockName(QRegularExpression::anchoredPattern(
        QStringLiteral("\\.quorvessa-stage-([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\\.lock")));
    const QStringList names =
        QDir(applications).entryList({QStringLiteral(".quorvessa-stage-*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = lockName.match(name);
        if (!match.hasMatch())
            continue;
        const QString uuid = match.captured(1);
        std::optional<InstallationClaim> claim = InstallationClaim::takeOver(stagingLock(applications, uuid));
        if (!claim)
            continue;
        try {
            ItemRemoval::removeItem(stagingCopy(applications, uuid));
            claim->release();
        } catch (const PlatformError&) {
            // Left with its lock file, for the next placement to try again.
        }
    }
}

// Holds the staging location for the placement and removes it when the placement ends, however it ends, unless told
// to keep it. A staging copy that cannot be removed keeps its lock file, so that a later placement removes it.
struct StagingCleanup {
    QString staging;
    InstallationClaim claim;
    bool keepStaging = false;
    ~StagingCleanup() {
        try {
            if (!keepStaging)
                ItemRemoval::removeItem(staging);
            claim.release();
        } catch (const PlatformError&) {
            // Dropped: a staging copy that stays keeps its lock file, and the next placement removes it.
        }
    }
};

} // namespace

QString ProductInstaller::applicationsFolder() {
    return UserDirectories::home() + QStringLiteral("/Applications");
}

QCoro::Task<void> ProductInstaller::installBundle(QString source, AppIdentity identity, QString version,
                                                  CancellationToken cancellation) {
    const QString applications = applicationsFolder();
    prepareApplicationsFolder(applications);
    const QString destination = applications + u'/' + identity.appName;
    removeAbandonedStaging(applications);
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString staging = stagingCopy(applications, uuid);
    StagingCleanup cleanup{staging, InstallationClaim::make(stagingLock(applications, uuid))};

    auto copy = [source, staging] {
        BundleCopy::copyItem(source, staging);
        BundleCopy::flush(staging);
    };
    co_await runDetached(std::move(copy));
    co_await checkBundle(staging, identity, version);

    // The last point to stop: from here on the destination may change, and the placement runs to its end.
    cancellation.throwIfCancelled();
    if (RunningApplications::current().isRunning(identity.bundleID))
        throw applicationRunning(identity);

    const AtomicRename& renames = AtomicRename::current();
    if (itemExists(destination)) {
        if (S_ISLNK(itemAttributes(destination).st_mode))
            throw destinationOccupied();
        QVariantMap installedInfo;
        try {
            installedInfo = bundleInfo(destination);
        } catch (const std::exception&) {
            throw destinationOccupied();
        }
        const QVariant installedID = installedInfo.value(QStringLiteral("CFBundleIdentifier"));
        if (installedID.typeId() != QMetaType::QString || installedID.toString() != identity.bundleID)
            throw destinationOccupied();

        try {
            renames.renameSwap(staging, destination);
        } catch (const PlatformError&) {
            throw exchangeFailed();
        }
        // From here the staging location holds the previous application.
        std::exception_ptr rejection;
        try {
            co_await checkBundle(destination, identity, version);
        } catch (...) {
            rejection = std::current_exception();
        }
        if (rejection) {
            try {
                renames.renameSwap(staging, destination);
            } catch (const PlatformError&) {
                cleanup.keepStaging = true;
                throw rollbackFailed(staging);
            }
            std::rethrow_exception(rejection);
        }
    } else {
        try {
            renames.renameExclusive(staging, destination);
        } catch (const PlatformError&) {
            throw moveFailed();
        }
        try {
            co_await checkBundle(destination, identity, version);
        } catch (...) {
            // Back to the hidden staging name first, so that a removal that fails or is cut short never leaves
            // part of a bundle at the destination; the clean-up then removes it from there.
            try {
                renames.renameExclusive(destination, staging);
            } catch (const PlatformError&) {
                try {
                    ItemRemoval::removeItem(destination);
                } catch (const PlatformError&) {
                }
            }
            throw;
        }
    }
    setProgress(0.98);
}

LicenseAPIError ProductInstaller::applicationRunning(const AppIdentity& identity) {
    QString name = identity.appName;
    return LicenseAPIError(
        QStringLiteral("APP_RUNNING"),
        QStringLiteral("Quit %1 before installing or reinstalling it.").arg(name.remove(QStringLiteral(".app"))));
}
