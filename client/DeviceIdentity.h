#pragma once

#include "P256SigningKey.h"

#include <QString>

// This machine towards the account service: a stable identifier, a display name and the signing key that
// is kept in the keychain so that every launch signs with the same key.
struct DeviceIdentity {
    QString id;
    QString name;
    P256SigningKey key;

    inline static const QString signingKeyAccount = QStringLiteral("device-signing-key");
    static constexpr qsizetype maximumNameLength = 100; // user-perceived characters

    // Reads or creates the key. Throws "DEVICE_ID" (before touching the keychain), "KEYCHAIN", or the
    // platform's key error for stored bytes that are no P-256 key, which are then left as they are.
    static DeviceIdentity make();

    QString publicKeyPEM() const { return key.publicKeyPEM(); }
    // DER ECDSA P-256 signature of the data, hashed with SHA-256.
    QByteArray sign(const QByteArray& data) const { return key.signature(data); }

    // "arm64" when the machine has an ARM64 processor, else "x86_64"; asked anew at each call.
    static QString architecture();

    // The first `limit` grapheme clusters of the text.
    static QString truncatedToCharacters(const QString& text, qsizetype limit);
};
