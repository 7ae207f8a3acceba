#pragma once

#include "TransportOptions.h"

#include <QCoroTask>
#include <QMutex>
#include <QPromise>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QThread;
class QTimer;

// Seams for tests only; the product leaves them at their defaults.
struct InstallerDownloadTestHooks {
    std::optional<std::chrono::milliseconds> idleTimeout;
    // Ends a successful transfer without its finished-file step.
    bool skipFinishedFile = false;
};

// Fetches one installer image from the official service host into `destination`, refusing redirects elsewhere,
// sizes other than `expectedBytes` and answers other than HTTP 200. One object serves one download; it must
// outlive the awaited download(). The network work and the disk writes run on a private worker thread.
class InstallerDownload final {
public:
    // Called on the worker thread with the bytes written so far divided by `expectedBytes`.
    using Progress = std::function<void(double)>;

    using TestHooks = InstallerDownloadTestHooks;

    InstallerDownload(QString destination, qint64 expectedBytes, Progress progress, TransportOptions transport = {},
                      TestHooks hooks = {});
    ~InstallerDownload();
    InstallerDownload(const InstallerDownload&) = delete;
    InstallerDownload& operator=(const InstallerDownload&) = delete;

    // Resumes once, on the calling thread, with `destination` or the error that ended the download.
    QCoro::Task<QString> download(QUrl url);
    // The cancellation handler: callable from any thread, before or during the download.
    void cancel();

    const QString destination;
    const qint64 expectedBytes;
    const Progress progress;

private:
    void begin(const QUrl& url);
    QNetworkReply* send(const QString& url);
    // Writes what has arrived: everything when `all`, else one slice per event-loop turn.
    void readBody(QNetworkReply* reply, bool all);
    void finishReply(QNetworkReply* reply);
    // Sends the request a trusted redirect asks for, else records why it is refused; either way the redirect's own
    // transfer ends. True when a new request was sent.
    bool followRedirect(QNetworkReply* reply);
    void finishFile(QNetworkReply* reply);
    void complete(std::exception_ptr transportError);
    std::exception_ptr transportError(QNetworkReply* reply);
    void openTemporaryFile();
    void discardTemporaryFile();

    const TransportOptions transport;
    const TestHooks hooks;

    mutable QMutex lock;
    // Guarded by `lock`.
    QNetworkReply* task = nullptr;
    QNetworkAccessManager* session = nullptr;
    std::optional<QPromise<QString>> continuation;
    bool wasCancelled = false;

    // Made at the start, in the caller's thread; `context` lives in `worker`.
    std::unique_ptr<QThread> worker;
    QObject* context = nullptr;

    // Used only on the worker thread.
    std::exception_ptr savedError;
    std::optional<QString> savedFile;
    QString currentURL;
    QTimer* resourceTimer = nullptr;
    bool resourceTimedOut = false;
    bool readPosted = false;
    int redirects = 0;
    int file = -1;
    QString temporaryPath;
    qint64 written = 0;
    QByteArray chunk;
};
