#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The one place that reads, writes and deletes the launcher's keychain items. Failures throw
// LicenseAPIError "KEYCHAIN" with the failing call's status.
namespace SecureKeychain {

// The item's bytes, or none when there is no such item.
std::optional<QByteArray> read(const QString& account);
// Updates the item, or creates it when there is none.
void write(const QByteArray& data, const QString& account);
// Removes the item; a missing item counts as removed.
void delete_(const QString& account);

// "Quor Vessa · " followed by the account, given to an item when it is created.
QString label(const QString& account);

} // namespace SecureKeychain
