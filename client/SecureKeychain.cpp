/*
 * Maps the launcher's item operations onto the current Keychain object, under one fixed service
 * name, with the account telling items apart. Status codes are sorted here: a missing item is an
 * ordinary result for reading and deleting and the cue to create one when writing, while other
 * failures go through fail() and become exceptions.
 */
#include "SecureKeychain.h"
#include "Keychain.h"
#include "LicenseAPIError.h"
#include "ServiceSettings.h"

namespace {

[[noreturn]] void fail(int status) {
    throw LicenseAPIError(QStringLiteral("KEYCHAIN"),
                          QStringLiteral("Quor Vessa could not access its Keychain item. Unlock your login Keychain "
                                         "and allow Quor Vessa access. (%1)")
                              .arg(status));
}

} // namespace

namespace SecureKeychain {

std::optional<QByteArray> read(const QString& account) {
    const Keychain::ReadResult result = Keychain::current().copyMatching(ServiceSettings::keychainService, account);
    if (result.status == Keychain::statusItemNotFound)
        return std::nullopt;
    // Success without data counts as a failure too, so a returned value always holds bytes.
    if (result.status != Keychain::statusSuccess || !result.data)
        fail(result.status);
    return result.data;
}

void write(const QByteArray& data, const QString& account) {
    Keychain& keychain = Keychain::current();
    // Updating first keeps an existing item's label and accessibility; both are given only when
    // the item is added below.
    const int updated = keychain.update(ServiceSettings::keychainService, account, data);
    if (updated == Keychain::statusSuccess)
        return;
    if (updated != Keychain::statusItemNotFound)
        fail(updated);
    const int added = keychain.add(ServiceSettings::keychainService, account, data, label(account),
                                   Keychain::accessibleAfterFirstUnlockThisDeviceOnly);
    if (added != Keychain::statusSuccess)
        fail(added);
}

void delete_(const QString& account) {
    const int status = Keychain::current().remove(ServiceSettings::keychainService, account);
    if (status != Keychain::statusSuccess && status != Keychain::statusItemNotFound)
        fail(status);
}

QString label(const QString& account) {
    return QStringLiteral("Quor Vessa · ") + account;
}

} // namespace SecureKeychain
