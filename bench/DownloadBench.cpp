// The download benchmark's contenders, each run as a process of its own by bench/run-download-bench (against
// bench/image-server) so that its peak memory and processor time are its own:
//   download-bench fetch PORT CA_PEM_FILE URL BYTES DESTINATION
//                                      downloads with InstallerDownload, prints seconds, peak memory, CPU seconds
//   download-bench plain PORT CA_PEM_FILE URL BYTES DESTINATION
//                                      the same with a bare QNetworkAccessManager reply written to the file:
//                                      the ceiling of Qt's network stack, for comparison
#include "EphemeralNetwork.h"
#include "InstallerDownload.h"
#include "LoopbackTransport.h"
#include "ProcessUsage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <cstdio>

namespace {

void report(const QElapsedTimer& timer) {
    const ProcessUsage usage = ProcessUsage::current();
    std::printf("seconds %.3f maxrss_kib %ld cpu_seconds %.3f\n", double(timer.nsecsElapsed()) / 1e9, usage.peakKib,
                usage.cpuSeconds);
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

int fetch(const TransportOptions& transport, const QString& url, qint64 bytes, const QString& destination) {
    InstallerDownload download(
        destination, bytes, [](double) {}, transport);
    int status = 1;
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<> task = fetchInto(download, QUrl(url), status);
    QCoreApplication::exec();
    report(timer);
    return status;
}

int plain(const TransportOptions& transport, const QString& url, const QString& destination) {
    QFile file(destination);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    QNetworkAccessManager* manager = EphemeralNetwork::makeManager(transport);
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(EphemeralNetwork::tlsConfiguration(transport));
    request.setRawHeader("Accept-Encoding", "identity");
    QElapsedTimer timer;
    timer.start();
    QNetworkReply* reply = manager->get(request);
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    const auto drain = [&] {
        for (qint64 n; (n = reply->read(chunk.data(), chunk.size())) > 0;)
            file.write(chunk.constData(), n);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, drain);
    QObject::connect(reply, &QNetworkReply::finished, [&] {
        drain();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    file.close();
    report(timer);
    return reply->error() == QNetworkReply::NoError ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 7 && args[1] == QLatin1String("fetch"))
        return fetch(loopbackTransport(quint16(args[2].toUInt()), args[3]), args[4], args[5].toLongLong(), args[6]);
    if (args.size() == 7 && args[1] == QLatin1String("plain"))
        return plain(loopbackTransport(quint16(args[2].toUInt()), args[3]), args[4], args[6]);
    std::fprintf(stderr, "usage: download-bench {fetch|plain} PORT CA_PEM_FILE URL BYTES DEST\n");
    return 2;
}
