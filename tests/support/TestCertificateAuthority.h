#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// A certificate authority made in memory, and the server certificate it signed for one DNS name.
class TestCertificateAuthority final {
public:
    explicit TestCertificateAuthority(const QString& serverName);

    QSslCertificate caCertificate;
    QByteArray caCertificatePem;
    QSslCertificate serverCertificate;
    QSslKey serverKey;
};
