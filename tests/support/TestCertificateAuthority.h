#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

// A certificate authority made in memory, and the server certificate it signed for one DNS name.
class TestCertificateAuthority final {
public:
    explicit TestCertificateAuthority(const QString& serverName);

    // The same authority across runs: the PEM files "ca.pem", "server.pem" and "server-key.pem" (0600) of the
    // directory, read when all three are there, else made and written. Throws std::runtime_error.
    static TestCertificateAuthority kept(const QString& directory, const QString& serverName);

    QSslCertificate caCertificate;
    QByteArray serverKeyPem;
    QByteArray caCertificatePem;
    QSslCertificate serverCertificate;
    QSslKey serverKey;
};
