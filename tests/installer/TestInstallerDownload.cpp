#include "AwaitTask.h"
#include "InstallerDownload.h"
#include "LicenseAPIError.h"
#include "LoopbackService.h"
#include "PlatformError.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <unistd.h>

Q_DECLARE_METATYPE(LoopbackService::Response)

using Response = LoopbackService::Response;
using Framing = LoopbackService::Response::Framing;

namespace {

const QString imageURL = QStringLiteral("https://account.quorvessa.example/downloads/quor-vessa.dmg");
// Larger than one read of the network buffer, so the body arrives in many chunks.
constexpr qint64 imageBytes = 3 * 1024 * 1024 + 17;

// What a finished download left: its result or error, and what its callbacks saw.
struct Outcome {
    std::optional<QString> file;
    std::exception_ptr error;
    QList<double> progress;
    bool progressOnMainThread = false;
    bool resumedOnMainThread = false;
};

// Collects progress from the worker thread.
struct ProgressLog {
    QMutex lock;
    QList<double> values;
    bool onMainThread = false;
};

QCoro::Task<> downloadInto(InstallerDownload& download, QUrl url, Outcome& outcome) {
    try {
        outcome.file = co_await download.download(std::move(url));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.resumedOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Throws unless the error is the coded error given.
void expectCoded(const std::exception_ptr& error, const QString& code, const QString& message) {
    QVERIFY(error);
    try {
        std::rethrow_exception(error);
    } catch (const LicenseAPIError& e) {
        QCOMPARE(e.code, code);
        QCOMPARE(e.message, message);
    } catch (const std::exception& e) {
        QFAIL(qPrintable(QStringLiteral("unexpected error: %1").arg(QString::fromUtf8(e.what()))));
    }
}

void expectPlatform(const std::exception_ptr& error, PlatformError::Domain domain, int code) {
    QVERIFY(error);
    try {
        std::rethrow_exception(error);
    } catch (const PlatformError& e) {
        QCOMPARE(int(e.domain), int(domain));
        QCOMPARE(e.code, code);
    } catch (const std::exception& e) {
        QFAIL(qPrintable(QStringLiteral("unexpected error: %1").arg(QString::fromUtf8(e.what()))));
    }
}

long residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.size() > 1 ? pages[1].toLong() * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

QByteArray fileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

} // namespace

class TestInstallerDownload : public QObject {
    Q_OBJECT

    LoopbackService* service = nullptr;
    QTemporaryDir* folder = nullptr;

    QString destination() const { return folder->filePath(QStringLiteral("installer.dmg")); }
    // Every name in the destination's folder: a failed download leaves no temporary file behind.
    QStringList leftInFolder() const { return QDir(folder->path()).entryList(QDir::Files | QDir::Hidden); }

    std::unique_ptr<InstallerDownload> makeDownload(ProgressLog& log, InstallerDownload::TestHooks hooks = {}) {
        return std::make_unique<InstallerDownload>(
            destination(), imageBytes,
            [&log](double fraction) {
                QMutexLocker locker(&log.lock);
                log.values.append(fraction);
                log.onMainThread =
                    log.onMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
            },
            service->transportOptions(), hooks);
    }

    Outcome run(InstallerDownload& download, ProgressLog& log, const QString& url = imageURL) {
        Outcome outcome;
        awaitTask(downloadInto(download, QUrl(url), outcome));
        QMutexLocker locker(&log.lock);
        outcome.progress = log.values;
        outcome.progressOnMainThread = log.onMainThread;
        return outcome;
    }

    Outcome run(const QString& url = imageURL, InstallerDownload::TestHooks hooks = {}) {
        ProgressLog log;
        auto download = makeDownload(log, hooks);
        return run(*download, log, url);
    }

    void expectNothingLeft() const { QCOMPARE(leftInFolder(), QStringList()); }

private slots:
    void init() {
        service = new LoopbackService;
        folder = new QTemporaryDir;
        QVERIFY(folder->isValid());
    }
    void cleanup() {
        delete service;
        delete folder;
    }

    void downloadsTheImageOffTheMainThread() {
        service->respondWith(Response::generated(imageBytes));
        const Outcome outcome = run();

        QVERIFY(!outcome.error);
        QCOMPARE(outcome.file, destination());
        QCOMPARE(fileSha256(destination()), LoopbackService::generatedSha256(imageBytes));
        QCOMPARE(leftInFolder(), QStringList{QStringLiteral("installer.dmg")});
        QVERIFY(outcome.resumedOnMainThread);
        QVERIFY(!outcome.progressOnMainThread);
        QVERIFY(outcome.progress.size() > 1);
        QVERIFY(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
        QCOMPARE(outcome.progress.last(), 1.0);

        QCOMPARE(service->requests().size(), 1);
        const auto& request = service->requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/downloads/quor-vessa.dmg"));
        QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
        QVERIFY(request.header("Cookie").isNull());
    }

    void checksRedirects_data() {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<bool>("followed");
        QTest::newRow("same host, no port") << QByteArray("https://account.quorvessa.example/files/image.dmg") << true;
        QTest::newRow("same host, port 443")
            << QByteArray("https://account.quorvessa.example:443/files/image.dmg") << true;
        QTest::newRow("relative reference") << QByteArray("../files/image.dmg") << true;
        QTest::newRow("scheme in capitals") << QByteArray("HTTPS://account.quorvessa.example/files/image.dmg") << false;
        QTest::newRow("host in capitals") << QByteArray("https://Account.Quorvessa.Example/files/image.dmg") << false;
        QTest::newRow("port 8443") << QByteArray("https://account.quorvessa.example:8443/files/image.dmg") << false;
        QTest::newRow("port 443 with a leading zero")
            << QByteArray("https://account.quorvessa.example:0443/files/image.dmg") << false;
        QTest::newRow("user name") << QByteArray("https://guest@account.quorvessa.example/files/image.dmg") << false;
        QTest::newRow("user and password")
            << QByteArray("https://guest:secret@account.quorvessa.example/files/image.dmg") << false;
        QTest::newRow("plain http") << QByteArray("http://account.quorvessa.example/files/image.dmg") << false;
        QTest::newRow("other host") << QByteArray("https://mirror.quorvessa.example/files/image.dmg") << false;
        QTest::newRow("unparsable") << QByteArray("https://account.quorvessa.example/a b") << false;
    }
    void checksRedirects() {
        QFETCH(QByteArray, location);
        QFETCH(bool, followed);
        service->allowTarget("account.quorvessa.example:8443");
        service->enqueue(Response::redirect(302, location));
        service->respondWith(Response::generated(imageBytes));

        const Outcome outcome = run();

        if (followed) {
            QVERIFY(!outcome.error);
            QCOMPARE(outcome.file, destination());
            QCOMPARE(service->requests().size(), 2);
            QCOMPARE(service->requests().at(1).target, QByteArray("/files/image.dmg"));
            QCOMPARE(fileSha256(destination()), LoopbackService::generatedSha256(imageBytes));
        } else {
            expectCoded(outcome.error, QStringLiteral("DOWNLOAD_REDIRECT"),
                        QStringLiteral("The installer redirected outside the trusted download server."));
            QCOMPARE(service->requests().size(), 1);
            QCOMPARE(service->tunnelRequests(), QList<QByteArray>{"account.quorvessa.example:443"});
            QVERIFY(outcome.progress.isEmpty());
            expectNothingLeft();
        }
    }

    void decidesARedirectOnItsHeaders_data() {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<bool>("followed");
        QTest::newRow("trusted") << QByteArray("https://account.quorvessa.example/files/image.dmg") << true;
        QTest::newRow("another host") << QByteArray("https://mirror.quorvessa.example/files/image.dmg") << false;
    }
    void decidesARedirectOnItsHeaders() {
        QFETCH(QByteArray, location);
        QFETCH(bool, followed);
        // The redirect announces a gigabyte of body and stalls after its first bytes.
        Response redirect = Response::redirect(302, location);
        redirect.generatedSize = qint64(1) << 30;
        redirect.stallAfter = 1024;
        service->enqueue(redirect);
        service->respondWith(Response::generated(imageBytes));

        // Waiting for the redirect's body would end in this time-out instead.
        const Outcome outcome = run(imageURL, {.idleTimeout = std::chrono::seconds(10)});

        if (followed) {
            QVERIFY(!outcome.error);
            QCOMPARE(fileSha256(destination()), LoopbackService::generatedSha256(imageBytes));
            QCOMPARE(service->requests().size(), 2);
        } else {
            expectCoded(outcome.error, QStringLiteral("DOWNLOAD_REDIRECT"),
                        QStringLiteral("The installer redirected outside the trusted download server."));
            QCOMPARE(service->requests().size(), 1);
            expectNothingLeft();
        }
    }

    void stopsWhenTheSizeDisagreesDuringTransfer_data() {
        QTest::addColumn<Response>("response");
        QTest::addColumn<bool>("progressAllowed");
        QTest::newRow("length announced one byte too large") << Response::generated(imageBytes + 1) << false;
        QTest::newRow("length announced one byte too small") << Response::generated(imageBytes - 1) << false;
        // Much longer than expected: a download that read on would end with the finished-file message instead.
        QTest::newRow("no length, chunked, too long") << Response::generated(64 * imageBytes, Framing::Chunked) << true;
        QTest::newRow("no length, until close, too long")
            << Response::generated(64 * imageBytes, Framing::CloseDelimited) << true;
    }
    void stopsWhenTheSizeDisagreesDuringTransfer() {
        QFETCH(Response, response);
        QFETCH(bool, progressAllowed);
        service->respondWith(response);

        const Outcome outcome = run();

        expectCoded(outcome.error, QStringLiteral("DOWNLOAD_SIZE"),
                    QStringLiteral("The installer size does not match its verified catalog entry."));
        if (!progressAllowed)
            QVERIFY(outcome.progress.isEmpty());
        for (double fraction : outcome.progress)
            QVERIFY(fraction <= 1.0);
        expectNothingLeft();
    }

    void refusesAnswersOtherThanOK_data() {
        QTest::addColumn<Response>("response");
        Response notFound = Response::generated(imageBytes);
        notFound.status = 404;
        QTest::newRow("404 with a full-size body") << notFound;
        for (int status : {400, 403, 410, 500, 502, 503}) {
            // Without an announced length: one that differs from the image's would stop the transfer first.
            Response refused = Response::json(R"({"ok":false})", status);
            refused.framing = Framing::Chunked;
            QTest::addRow("%d with a short body", status) << refused;
        }
        Response created = Response::generated(imageBytes);
        created.status = 201;
        QTest::newRow("201 with a full-size body") << created;
    }
    void refusesAnswersOtherThanOK() {
        QFETCH(Response, response);
        service->respondWith(response);

        const Outcome outcome = run();

        expectCoded(outcome.error, QStringLiteral("DOWNLOAD_RESPONSE"),
                    QStringLiteral("The download server did not return a valid installer."));
        expectNothingLeft();
    }

    void refusesAShortImage_data() {
        QTest::addColumn<Response>("response");
        QTest::newRow("chunked") << Response::generated(imageBytes - 1, Framing::Chunked);
        QTest::newRow("until close") << Response::generated(imageBytes / 2, Framing::CloseDelimited);
        Response empty;
        empty.body = "";
        QTest::newRow("announced empty") << empty;
    }
    void refusesAShortImage() {
        QFETCH(Response, response);
        service->respondWith(response);

        const Outcome outcome = run();

        expectCoded(outcome.error, QStringLiteral("DOWNLOAD_SIZE"),
                    QStringLiteral("The downloaded installer has an unexpected size."));
        expectNothingLeft();
    }

    void passesTransportFailuresThrough_data() {
        QTest::addColumn<Response>("response");
        QTest::addColumn<int>("networkError");
        Response stalling = Response::generated(imageBytes);
        stalling.stallAfter = 100 * 1024;
        QTest::newRow("stalls beyond the idle time-out") << stalling << int(QNetworkReply::TimeoutError);
        Response cut = Response::generated(imageBytes);
        cut.dropAfter = 100 * 1024;
        QTest::newRow("connection cut mid-body") << cut << int(QNetworkReply::RemoteHostClosedError);
        QTest::newRow("connection cut before an answer")
            << Response::drop() << int(QNetworkReply::RemoteHostClosedError);
    }
    void passesTransportFailuresThrough() {
        QFETCH(Response, response);
        QFETCH(int, networkError);
        service->respondWith(response);

        // The product waits 60 s for data; this test need not.
        const Outcome outcome = run(imageURL, {.idleTimeout = std::chrono::milliseconds(400)});

        expectPlatform(outcome.error, PlatformError::Domain::UrlLoading, networkError);
        expectNothingLeft();
    }

    void cancelBeforeTheStartMakesNoRequest() {
        service->respondWith(Response::generated(imageBytes));
        ProgressLog log;
        auto download = makeDownload(log);
        download->cancel();

        const Outcome outcome = run(*download, log);

        expectPlatform(outcome.error, PlatformError::Domain::Cancelled, PlatformError::cancelled().code);
        QVERIFY(outcome.resumedOnMainThread);
        QVERIFY(service->tunnelRequests().isEmpty());
        QVERIFY(service->requests().isEmpty());
        expectNothingLeft();
    }

    void cancelDuringTheTransferAbortsIt_data() {
        QTest::addColumn<bool>("fromWorkerThread");
        QTest::newRow("from the main thread") << false;
        QTest::newRow("from the progress callback") << true;
    }
    void cancelDuringTheTransferAbortsIt() {
        QFETCH(bool, fromWorkerThread);
        Response stalling = Response::generated(imageBytes);
        stalling.stallAfter = 100 * 1024;
        service->respondWith(stalling);

        InstallerDownload* current = nullptr;
        auto download = std::make_unique<InstallerDownload>(
            destination(), imageBytes,
            [&current, fromWorkerThread](double) {
                if (fromWorkerThread)
                    current->cancel();
            },
            service->transportOptions());
        current = download.get();
        if (!fromWorkerThread)
            connect(service, &LoopbackService::stalled, this, [&] { current->cancel(); });

        Outcome outcome;
        awaitTask(downloadInto(*download, QUrl(imageURL), outcome));

        expectPlatform(outcome.error, PlatformError::Domain::Cancelled, PlatformError::cancelled().code);
        QVERIFY(outcome.resumedOnMainThread);
        QCOMPARE(service->requests().size(), 1);
        expectNothingLeft();
    }

    void completionWithoutAFileDidNotFinish() {
        service->respondWith(Response::generated(imageBytes));

        const Outcome outcome = run(imageURL, {.idleTimeout = std::nullopt, .skipFinishedFile = true});

        expectCoded(outcome.error, QStringLiteral("DOWNLOAD_RESPONSE"),
                    QStringLiteral("The installer download did not finish."));
        expectNothingLeft();
    }

    void keepsMemoryBoundedWhenTheDiskIsSlower_data() {
        QTest::addColumn<int>("stallMilliseconds");
        QTest::addColumn<int>("everyWriteMicroseconds");
        QTest::newRow("steadily slower") << 0 << 2000;
        // A disk busy writing back stops us for a long while, once, before any backlog has built up: the network
        // must already be held back by then.
        QTest::newRow("stalls once early") << 1500 << 0;
        QTest::newRow("stalls once late") << 1500 << 100;
    }
    void keepsMemoryBoundedWhenTheDiskIsSlower() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer keeps freed memory in quarantine, so the peak says nothing here.");
#endif
        QFETCH(int, stallMilliseconds);
        QFETCH(int, everyWriteMicroseconds);
        // The progress callback runs between writes: sleeping there makes a disk slower than the network.
        constexpr qint64 bytes = 192 * 1024 * 1024;
        const double stallAt = everyWriteMicroseconds > 0 ? 0.5 : 0.01;
        service->respondWith(Response::generated(bytes));
        bool stalled = false;
        long peak = 0;
        InstallerDownload download(
            destination(), bytes,
            [&](double fraction) {
                peak = std::max(peak, residentKiB());
                if (!stalled && stallMilliseconds > 0 && fraction >= stallAt) {
                    stalled = true;
                    QThread::msleep(stallMilliseconds);
                }
                if (everyWriteMicroseconds > 0)
                    QThread::usleep(everyWriteMicroseconds);
            },
            service->transportOptions());
        const long before = residentKiB();
        QVERIFY(before > 0);

        Outcome outcome;
        awaitTask(downloadInto(download, QUrl(imageURL), outcome));

        QVERIFY(!outcome.error);
        QCOMPARE(QFileInfo(destination()).size(), bytes);
        // What the network stack holds for us, the service's own buffers (in this process too) and the heap's
        // slack: far below the image, which an unbounded backlog would hold almost whole.
        QVERIFY2(peak - before < 48 * 1024,
                 qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(peak - before)));
    }

    void existingDestinationIsLeftUntouched() {
        QFile existing(destination());
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("previous image");
        existing.close();
        service->respondWith(Response::generated(imageBytes));

        const Outcome outcome = run();

        expectPlatform(outcome.error, PlatformError::Domain::File, EEXIST);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("previous image"));
        QCOMPARE(leftInFolder(), QStringList{QStringLiteral("installer.dmg")});
    }
};

QTEST_GUILESS_MAIN(TestInstallerDownload)
#include "TestInstallerDownload.moc"
