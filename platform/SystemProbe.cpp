/*
 * Answers questions about the host from uname, files under /etc and Qt, giving none where a source
 * is missing or empty. Callers go through current(), which prefers an installed replacement to the
 * built-in probe. The replacement is held as a bare pointer, so it must outlive its installation.
 */
#include "SystemProbe.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

#include <sys/utsname.h>

namespace {

const SystemProbe* installedProbe = nullptr;

// The machine id is a secret of the host; only a keyed digest of this application's name leaves it.
constexpr char applicationIdentity[] = "example.quorvessa.launcher/device-id/v1";

std::optional<QString> prettyHostname(const QString& machineInfoPath) {
    QFile file(machineInfoPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
            continue;
        // sizeof counts the terminating NUL, so 17 - 1 skips the 16 characters of the prefix.
        QString value = line.mid(int(sizeof("PRETTY_HOSTNAME=")) - 1);
        // The size test keeps a lone quote from serving as both its own start and end.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // An empty value does not end the search; a later line may still give a name.
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<int> SystemProbe::arm64Flag() const {
    utsname name{};
    if (uname(&name) != 0)
        return std::nullopt;
    const QByteArray machine(name.machine);
    if (machine == "aarch64" || machine == "arm64")
        return 1;
    return std::nullopt;
}

std::optional<QString> SystemProbe::computerName() const {
    if (auto pretty = prettyHostname(QStringLiteral("/etc/machine-info")))
        return pretty;
    const QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

std::optional<QString> SystemProbe::machineIdentifier() const {
    QFile file(QStringLiteral("/etc/machine-id"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray machineId = file.readAll().trimmed();
    if (machineId.isEmpty())
        return std::nullopt;
    // The identity is the message and the machine id the key, so changing the identity string
    // changes the identifier of every machine.
    const QByteArray digest =
        QMessageAuthenticationCode::hash(applicationIdentity, machineId, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

const SystemProbe& SystemProbe::current() {
    static const SystemProbe machine;
    return installedProbe ? *installedProbe : machine;
}

void SystemProbe::install(const SystemProbe* replacement) {
    installedProbe = replacement;
}
