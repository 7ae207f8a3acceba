// The download benchmark's two halves, run as separate processes by bench/run-download-bench so that the
// downloader's peak memory is its own:
//   download-bench serve CA_PEM_FILE          serves /bench/<bytes>.dmg through the loopback proxy, prints the port
//   download-bench fetch PORT CA_PEM_FILE URL BYTES DESTINATION
//                                            downloads with InstallerDownload, prints seconds and peak memory
#include "InstallerDownload.h"
#include "LoopbackService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

int serve(const QString& caFile) {
    LoopbackService service;
    service.setHandler([](const LoopbackService::Request& request) {
        const QByteArray target = request.target;
        if (target.startsWith("/bench/") && target.endsWith(".dmg")) {
            bool ok = false;
            const qint64 bytes = target.mid(7, target.size() - 11).toLongLong(&ok);
            if (ok && bytes > 0)
                return LoopbackService::Response::generated(bytes);
        }
        LoopbackService::Response notFound;
        notFound.status = 404;
        return notFound;
    });
    QFile pem(caFile);
    if (!pem.open(QIODevice::WriteOnly) || pem.write(service.caCertificatePem()) < 0)
        return 1;
    pem.close();
    std::printf("port %u\n", unsigned(service.proxyPort()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

QCoro::Task<> fetchInto(InstallerDownload& download, QUrl url, int& status) {
    try {
        co_await download.download(std::move(url));
        status = 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "download failed: %s\n", error.what());
        status = 1;
    }
    QCoreApplication::quit();
}

int fetch(quint16 port, const QString& caFile, const QString& url, qint64 bytes, const QString& destination) {
    TransportOptions transport;
    transport.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port);
    transport.extraCaCertificates = QSslCertificate::fromPath(caFile);
    InstallerDownload download(
        destination, bytes, [](double) {}, transport);

    int status = 1;
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<> task = fetchInto(download, QUrl(url), status);
    QCoreApplication::exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds %.3f maxrss_kib %ld\n", seconds, usage.ru_maxrss);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("serve"))
        return serve(args[2]);
    if (args.size() == 7 && args[1] == QLatin1String("fetch"))
        return fetch(quint16(args[2].toUInt()), args[3], args[4], args[5].toLongLong(), args[6]);
    std::fprintf(stderr, "usage: download-bench serve CA_PEM_FILE | fetch PORT CA_PEM_FILE URL BYTES DESTINATION\n");
    return 2;
}
