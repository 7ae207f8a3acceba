#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

// A P-256 ECDSA private key. Copies share the same key.
class P256SigningKey final {
public:
    static constexpr int rawRepresentationSize = 32;

    // A new random key whose public point has the compact representation: its y is the smaller of y and p - y.
    static P256SigningKey generate();
    // Loads the 32-byte big-endian private scalar; throws PlatformError (Crypto) for anything else.
    static P256SigningKey fromRawRepresentation(const QByteArray& raw);

    QByteArray rawRepresentation() const;
    // The public point's y is the smaller of y and p - y, so its x alone names the public key.
    bool hasCompactRepresentation() const;
    // SubjectPublicKeyInfo of the public half as PEM text.
    QString publicKeyPEM() const;
    // ECDSA over SHA-256 of the data, DER-encoded; throws PlatformError (Crypto) on failure.
    QByteArray signature(const QByteArray& data) const;

private:
    explicit P256SigningKey(EVP_PKEY* key);
    std::shared_ptr<EVP_PKEY> key;
};
