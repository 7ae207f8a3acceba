// quorvessa-launcher-demo: the launcher's own application code, reaching the demo service instead of the
// maker's. The proxy ("host:port") and the CA file come from QUORVESSA_DEMO_PROXY and QUORVESSA_DEMO_CA; the
// production launcher never reads them and trusts only the system's proxy settings and CA store.

#include "QuorVessaLauncherApp.h"

#include <QApplication>
#include <QFile>
#include <QSslCertificate>

#include <cstdio>
#include <optional>

namespace {

std::optional<TransportOptions> demoTransport() {
    const QString proxy = qEnvironmentVariable("QUORVESSA_DEMO_PROXY");
    const QString caPath = qEnvironmentVariable("QUORVESSA_DEMO_CA");
    const qsizetype colon = proxy.lastIndexOf(QLatin1Char(':'));
    bool portValid = false;
    const quint16 port = colon > 0 ? proxy.mid(colon + 1).toUShort(&portValid) : 0;
    if (!portValid || port == 0 || caPath.isEmpty())
        return std::nullopt;
    QFile caFile(caPath);
    if (!caFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(caFile.readAll(), QSsl::Pem);
    if (authorities.isEmpty())
        return std::nullopt;
    return TransportOptions{QNetworkProxy(QNetworkProxy::HttpProxy, proxy.left(colon), port), authorities};
}

} // namespace

int main(int argc, char* argv[]) {
    QuorVessaLauncherApp::chooseEventDispatcher();
    QApplication application(argc, argv);
    const std::optional<TransportOptions> transport = demoTransport();
    if (!transport) {
        std::fprintf(stderr, "quorvessa-launcher-demo: set QUORVESSA_DEMO_PROXY (host:port) and QUORVESSA_DEMO_CA "
                             "(a PEM file) to the demo service's; scripts/run does.\n");
        return 2;
    }
    QuorVessaLauncherApp::setUp(application);
    QuorVessaLauncherApp launcher(*transport);
    launcher.start();
    return application.exec();
}
