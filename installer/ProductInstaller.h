#pragma once

#include "CancellationToken.h"
#include "CatalogProduct.h"
#include "DownloadAsset.h"
#include "LicenseAPIError.h"
#include "TransportOptions.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

// The launcher's installer of the product: it turns a catalog entry into a verified application in the user's
// Applications folder and opens it, publishing its progress on the main thread. Its checks of catalog entries
// and bundles are static members, usable on any thread.
class ProductInstaller final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    // The application bundle that belongs to an edition.
    struct AppIdentity {
        QString edition;  // equals the bundle's "QuorVessaEdition"
        QString appName;  // the bundle's directory name
        QString bundleID; // equals the bundle's "CFBundleIdentifier"

        // The identity of the edition "full"; none for any other text.
        static std::optional<AppIdentity> fromEdition(const QString& edition);
    };

    // A catalog entry that passed validateManifest.
    struct ValidatedManifest {
        AppIdentity identity;
        DownloadAsset asset; // the download for this Mac
        QUrl url;            // the asset's URL, parsed
    };

    // The transport options are the tests' only way to another proxy or CA for the download.
    explicit ProductInstaller(QObject* parent = nullptr, const TransportOptions& transportOptions = {});
    ~ProductInstaller() override;

    const QString& phase() const { return publishedPhase; }
    double progress() const { return publishedProgress; }
    bool busy() const { return publishedBusy; }
    const std::optional<QString>& errorMessage() const { return publishedErrorMessage; }

    // Runs one whole installation of the product's download for this Mac: check, download, hash, mount, check
    // the application, place it, eject. Throws the coded error that ended it; "INSTALL_BUSY" while one runs.
    // `cancellation` is noticed during the download, after it, before the placement and inside the placement.
    QCoro::Task<void> install(CatalogProduct product, QString edition, CancellationToken cancellation = {});

    // The download's progress callback during an installation, callable on any thread: each call posts one task
    // to the main thread that publishes 0.65 × the fraction (limited to 0 to 1), and only while the installer
    // still exists, is busy and is still downloading.
    std::function<void(double)> progressForwarder();

    // The installed location of the edition's application when a bundle of its identity and edition lies there.
    static std::optional<QString> installedURL(const QString& edition);
    // The same for the edition "full".
    static std::optional<QString> installedURL() { return installedURL(QStringLiteral("full")); }

    // Checks the installed application again (its signature included, synchronously) and opens it. Throws
    // "APP_NOT_INSTALLED", "APP_SIGNATURE", "APP_OPEN" and the bundle checks' errors.
    static void openInstalled(const QString& edition);

    // The current user's Applications folder: the home directory followed by "Applications". Throws PlatformError
    // (File) when no home directory can be named exactly.
    static QString applicationsFolder();

    // Checks the product, the edition and this Mac's download (official HTTPS host, SHA-256 of 64 hexadecimal
    // digits, plausible size, matching version). Throws LicenseAPIError "DOWNLOAD_UNAVAILABLE".
    static ValidatedManifest validateManifest(const CatalogProduct& product, const QString& edition,
                                              const QString& architecture);

    // Lowercase hexadecimal SHA-256 of the file, read in chunks after its size has been checked. Throws
    // "DOWNLOAD_SIZE" before reading anything when the size differs, the cancellation error when `cancellation`
    // fires between chunks, and file errors as they are.
    static QString fileSHA256(const QString& path, qint64 expectedBytes, const CancellationToken& cancellation = {});

    // Checks the bundle against the installed-application contract: its Info.plist, identity, edition, version
    // (when given), executable and its architecture. Throws "APP_BUNDLE", "APP_IDENTITY", "APP_ARCHITECTURE" or
    // the platform's file and property-list errors. Changes no file.
    static void validateBundle(const QString& bundle, const AppIdentity& identity,
                               const std::optional<QString>& version, const QString& architecture);

    // Runs the signing tool's strict deep verification of the bundle. Throws "APP_SIGNATURE" when it fails and
    // the tool's launch error as it is. The location is copied before the task first suspends.
    static QCoro::Task<void> verifySignature(const QString& bundle);

    // The bundle's Info.plist, read under guard: the bundle is a real directory, the file lies inside it, holds
    // at most 1,000,000 bytes and is a dictionary. Throws "APP_BUNDLE" or the platform's errors.
    static QVariantMap bundleInfo(const QString& bundle);

    // Puts a checked bundle into the Applications folder through a staging copy beside the destination, an
    // atomic exchange (or exclusive move) and a check in place, swapping back on failure. Publishes only
    // `progress` = 0.98 on success.
    QCoro::Task<void> installBundle(QString source, AppIdentity identity, QString version,
                                    CancellationToken cancellation = {});

signals:
    // Announced before every assignment of a published property, even of an equal value.
    void objectWillChange();
    void phaseChanged(const QString& phase);
    void progressChanged(double progress);
    void busyChanged(bool busy);
    void errorMessageChanged(const std::optional<QString>& errorMessage);

private:
    static bool isOfficialURL(const QString& url);

    // Whether the Info.plist value under `key` is a text equal to `expected`.
    static bool infoHasText(const QVariantMap& info, const QString& key, const QString& expected);
    // "APP_RUNNING", naming the application without its ".app".
    static LicenseAPIError applicationRunning(const AppIdentity& identity);
    // Whether a volume is still mounted at the mount point: its file system differs from the work directory's.
    // None when either cannot be asked.
    static std::optional<bool> isMounted(const QString& mountPoint, const QString& workDirectory);
    // Detaches the volume, by force when needed; false while it stays mounted.
    static QCoro::Task<bool> ejectVolume(QString mountPoint, QString workDirectory);
    // Ejects and removes the work directories in `temporary` that no running installation claims.
    static QCoro::Task<void> removeAbandonedWork(QString temporary);

    void setPhase(const QString& value);
    void setProgress(double value);
    void setBusy(bool value);
    void setErrorMessage(const std::optional<QString>& value);

    QString publishedPhase = QStringLiteral("Ready");
    double publishedProgress = 0;
    bool publishedBusy = false;
    std::optional<QString> publishedErrorMessage;

    const TransportOptions transportOptions;
};
