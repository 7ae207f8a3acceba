#pragma once

#include <QByteArray>

// Whether the DER ECDSA signature over SHA-256 of the message verifies with the PEM public key.
bool verifiesP256Signature(const QByteArray& publicKeyPEM, const QByteArray& message, const QByteArray& signature);
// The public point's y is at most p - y, read from the PEM text as a peer would.
bool hasCompactPublicPoint(const QByteArray& publicKeyPEM);
