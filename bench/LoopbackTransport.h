#pragma once

#include "TransportOptions.h"

#include <QSslCertificate>
#include <QString>

// The transport through bench/image-server's proxy, trusting the CA it wrote.
inline TransportOptions loopbackTransport(quint16 port, const QString& caFile) {
    TransportOptions transport;
    transport.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port);
    transport.extraCaCertificates = QSslCertificate::fromPath(caFile);
    return transport;
}
