#include "AtomicRename.h"
#include "BundleCopy.h"
#include "DetachedTask.h"
#include "DeviceIdentity.h"
#include "LicenseAPIError.h"
#include "PlatformError.h"
#include "ProductInstaller.h"
#include "RunningApplications.h"

#include <QDir>
#include <QFile>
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

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Removes the item and everything below it without following links; failures are ignored.
void removeItem(const QString& path) {
    std::error_code ignored;
    std::filesystem::remove_all(nativePath(path), ignored);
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
    std::filesystem::create_directories(nativePath(folder), error);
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

// Removes the staging location when the placement ends, however it ends, unless told to keep it.
struct StagingCleanup {
    QString staging;
    bool keepStaging = false;
    ~StagingCleanup() {
        if (!keepStaging)
            removeItem(staging);
    }
};

} // namespace

QString ProductInstaller::applicationsFolder() {
    return QDir::homePath() + QStringLiteral("/Applications");
}

QCoro::Task<void> ProductInstaller::installBundle(QString source, AppIdentity identity, QString version,
                                                  CancellationToken cancellation) {
    const QString applications = applicationsFolder();
    prepareApplicationsFolder(applications);
    const QString destination = applications + u'/' + identity.appName;
    const QString staging = applications + QStringLiteral("/.quorvessa-stage-") +
                            QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".app");
    StagingCleanup cleanup{staging};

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
            removeItem(destination);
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
