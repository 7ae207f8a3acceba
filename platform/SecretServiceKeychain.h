#pragma once

#include "Keychain.h"

// The user's real secret store through libsecret (GNOME Keyring, KWallet, KeePassXC).
class SecretServiceKeychain final : public Keychain {
public:
    ReadResult copyMatching(const QString& service, const QString& account) override;
    int update(const QString& service, const QString& account, const QByteArray& data) override;
    int add(const QString& service, const QString& account, const QByteArray& data, const QString& label,
            const QString& accessibility) override;
    int remove(const QString& service, const QString& account) override;
};
