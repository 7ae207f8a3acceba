/*
 * Finds the installed application in the user's Applications folder and opens it. installedURL
 * reads only the bundle's info and answers none when that cannot be read or does not match.
 * openInstalled starts from that answer, adds the full bundle check and a codesign run, and hands
 * the path to the workspace only after both have passed.
 */
#include "DeviceIdentity.h"
#include "InstallerProcess.h"
#include "InstallerTools.h"
#include "LicenseAPIError.h"
#include "ProductInstaller.h"
#include "Workspace.h"

namespace {

LicenseAPIError notInstalled() {
    return LicenseAPIError(QStringLiteral("APP_NOT_INSTALLED"),
                           QStringLiteral("Install Quor Vessa on this Mac first."));
}

LicenseAPIError needsReinstall() {
    return LicenseAPIError(QStringLiteral("APP_SIGNATURE"),
                           QStringLiteral("Quor Vessa could not be verified. Reinstall it through the launcher."));
}

LicenseAPIError couldNotOpen() {
    return LicenseAPIError(QStringLiteral("APP_OPEN"),
                           QStringLiteral("Quor Vessa could not be opened. Please try again."));
}

} // namespace

std::optional<QString> ProductInstaller::installedURL(const QString& edition) {
    const std::optional<AppIdentity> identity = AppIdentity::fromEdition(edition);
    if (!identity)
        return std::nullopt;
    QString location;
    QVariantMap info;
    try {
        // A home directory that cannot be named is no place anything was installed in.
        location = applicationsFolder() + QLatin1Char('/') + identity->appName;
        info = bundleInfo(location);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Name and place alone prove nothing: another application, or another edition, under the same
    // file name is reported as not installed.
    if (!infoHasText(info, QStringLiteral("CFBundleIdentifier"), identity->bundleID) ||
        !infoHasText(info, QStringLiteral("QuorVessaEdition"), edition))
        return std::nullopt;
    return location;
}

void ProductInstaller::openInstalled(const QString& edition) {
    const std::optional<AppIdentity> identity = AppIdentity::fromEdition(edition);
    if (!identity)
        throw notInstalled();
    const std::optional<QString> location = installedURL(edition);
    if (!location)
        throw notInstalled();
    // No version is demanded here, unlike during an installation, which passes the one it expects.
    validateBundle(*location, *identity, std::nullopt, DeviceIdentity::architecture());
    // Blocks the calling thread until codesign exits; "--deep" includes nested code in the check.
    const InstallerProcess::Result verified = InstallerProcess::runSynchronously(
        InstallerTools::codesignPath(),
        {QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict"), *location});
    if (verified.status != 0)
        throw needsReinstall();
    if (!Workspace::current().openApplication(*location))
        throw couldNotOpen();
}
