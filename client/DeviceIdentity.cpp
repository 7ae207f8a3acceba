/*
 * Builds the identity that signs service requests from the machine identifier, a shortened
 * computer name and a P-256 key, loaded from the keychain or created there on first use.
 */
#include "DeviceIdentity.h"
#include "LicenseAPIError.h"
#include "SecureKeychain.h"
#include "SystemProbe.h"

#include <QTextBoundaryFinder>

DeviceIdentity DeviceIdentity::make() {
    const SystemProbe& system = SystemProbe::current();
    const std::optional<QString> identifier = system.machineIdentifier();
    if (!identifier || identifier->isEmpty())
        throw LicenseAPIError(QStringLiteral("DEVICE_ID"), QStringLiteral("Unable to identify this Mac."));

    const QString name =
        truncatedToCharacters(system.computerName().value_or(QStringLiteral("Mac")), maximumNameLength);

    if (const std::optional<QByteArray> stored = SecureKeychain::read(signingKeyAccount))
        return {*identifier, name, P256SigningKey::fromRawRepresentation(*stored)};

    P256SigningKey created = P256SigningKey::generate();
    // Stored before the identity is returned: if the write throws, nothing has been signed with a
    // key that the next launch could not load.
    SecureKeychain::write(created.rawRepresentation(), signingKeyAccount);
    return {*identifier, name, created};
}

QString DeviceIdentity::architecture() {
    return SystemProbe::current().arm64Flag() == 1 ? QStringLiteral("arm64") : QStringLiteral("x86_64");
}

QString DeviceIdentity::truncatedToCharacters(const QString& text, qsizetype limit) {
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // With limit 2, "abc" gives "ab" at the second boundary; a shorter text runs out of boundaries
    // and comes back whole.
    while (boundaries.toNextBoundary() != -1) {
        if (++count == limit)
            return text.left(boundaries.position());
    }
    return text;
}
