#pragma once

#include "CancellationToken.h"
#include "CatalogProduct.h"
#include "DownloadAsset.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// The launcher's installer of the product: it checks a catalog entry, and checks application bundles against
// what the launcher will install or open.
class ProductInstaller final {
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

private:
    static bool isOfficialURL(const QString& url);

    // The bundle's Info.plist, read under guard: the bundle is a real directory, the file lies inside it, holds
    // at most 1,000,000 bytes and is a dictionary. Throws "APP_BUNDLE" or the platform's errors.
    static QVariantMap bundleInfo(const QString& bundle);
};
