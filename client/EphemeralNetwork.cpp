#include "EphemeralNetwork.h"

#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>

namespace EphemeralNetwork {

QNetworkAccessManager* makeManager(const TransportOptions& options, QObject* parent) {
    auto* manager = new QNetworkAccessManager(parent);
    // Qt's own jar keeps cookies in memory only, for the manager's life, and sends them back by the usual rules.
    manager->setCookieJar(new QNetworkCookieJar(manager));
    manager->setCache(nullptr);
    if (options.proxy) {
        manager->setProxy(*options.proxy);
    } else {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    }
    return manager;
}

QSslConfiguration tlsConfiguration(const TransportOptions& options) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!options.extraCaCertificates.isEmpty())
        configuration.addCaCertificates(options.extraCaCertificates);
    // No TLS session is kept for resumption beyond this configuration's life.
    configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, true);
    return configuration;
}

} // namespace EphemeralNetwork
