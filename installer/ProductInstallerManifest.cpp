/*
 * Decides whether a catalogue entry may be installed. validateManifest takes the product, edition
 * and architecture through a chain of checks and throws the same DOWNLOAD_UNAVAILABLE error at the
 * first that fails, so the caller does not learn which one refused. What passes comes back as one
 * value holding the identity, the asset and the parsed URL that install works from.
 */
#include "LicenseAPIError.h"
#include "ProductInstaller.h"
#include "ServiceSettings.h"
#include "URLComponents.h"

#include <QRegularExpression>

namespace {

const QString acceptedProductID = QStringLiteral("quor-vessa");
constexpr qint64 maximumInstallerBytes = 8'000'000'000;

LicenseAPIError downloadUnavailable() {
    return LicenseAPIError(QStringLiteral("DOWNLOAD_UNAVAILABLE"),
                           QStringLiteral("A verified installer for this Mac is not available yet."));
}

bool isSHA256Text(const QString& text) {
    // Anchored as a whole: "$" alone would also accept a trailing newline.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-fA-F0-9]{64}")));
    return pattern.match(text).hasMatch();
}

} // namespace

// The comparison is case-sensitive: "full" yields an identity, "Full" or an empty string yields
// none.
std::optional<ProductInstaller::AppIdentity> ProductInstaller::AppIdentity::fromEdition(const QString& edition) {
    if (edition != QLatin1String("full"))
        return std::nullopt;
    return AppIdentity{edition, QStringLiteral("Quor Vessa.app"), ServiceSettings::productBundleIdentifier};
}

// Scheme and host are lower-cased before comparing, so "HTTPS" passes;
// ServiceSettings::officialHost must therefore be in lower case itself.
bool ProductInstaller::isOfficialURL(const QString& url) {
    const std::optional<URLComponents> components = URLComponents::parse(url);
    if (!components)
        return false;
    if (!components->scheme || components->scheme->toLower() != QLatin1String("https"))
        return false;
    if (!components->host || components->host->toLower() != ServiceSettings::officialHost)
        return false;
    if (components->user || components->password)
        return false;
    return components->hasHTTPSPortOnly();
}

ProductInstaller::ValidatedManifest
ProductInstaller::validateManifest(const CatalogProduct& product, const QString& edition, const QString& architecture) {
    if (product.id != acceptedProductID)
        throw downloadUnavailable();
    const std::optional<AppIdentity> identity = AppIdentity::fromEdition(edition);
    if (!identity)
        throw downloadUnavailable();
    const std::optional<DownloadAsset> asset = product.asset(edition, architecture);
    if (!asset)
        throw downloadUnavailable();
    const QUrl url(asset->url, QUrl::StrictMode);
    if (!URLComponents::parse(asset->url) || !url.isValid())
        throw downloadUnavailable();
    if (!isOfficialURL(asset->url))
        throw downloadUnavailable();
    if (!isSHA256Text(asset->sha256))
        throw downloadUnavailable();
    // The upper bound is inclusive: 8,000,000,000 bytes pass, one more is refused, as are zero and
    // negative sizes.
    if (asset->bytes <= 0 || asset->bytes > maximumInstallerBytes)
        throw downloadUnavailable();
    // Without the emptiness test, two missing versions would count as equal. The bundle is later
    // checked against this same version.
    if (asset->version.isEmpty() || asset->version != product.version)
        throw downloadUnavailable();
    return {*identity, *asset, url};
}
