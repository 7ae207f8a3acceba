#include "EphemeralNetwork.h"

#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>

namespace {

// Accepts no cookie, so none is ever sent back.
class RefusingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

} // namespace

namespace EphemeralNetwork {

QNetworkAccessManager* makeManager(const TransportOptions& options, QObject* parent) {
    auto* manager = new QNetworkAccessManager(parent);
    manager->setCookieJar(new RefusingCookieJar(manager));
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
