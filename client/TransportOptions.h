#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <optional>

// How a network stack reaches the service. Production uses the defaults: the system proxy settings and the
// system CA store. Tests hand in their loopback proxy and the CA that signed its certificate.
struct TransportOptions {
    std::optional<QNetworkProxy> proxy;
    QList<QSslCertificate> extraCaCertificates;
};
