/*
 * Downloads an installer on a worker thread into a hidden temporary file beside the destination
 * and renames it there once status, address and size fit. download() parks a promise and posts
 * begin(), which opens the file and sends the first request; readBody() writes data as it arrives,
 * and finishReply() follows a redirect or finishes the file. The worker's part ends in complete(),
 * which cleans up and settles the promise with a saved error, a transport error or the file. The
 * lock covers the state that cancel(), the destructor and the worker share, such as the current
 * reply and the promise.
 */
#include "InstallerDownload.h"

#include "AtomicRename.h"
#include "EphemeralNetwork.h"
#include "LicenseAPIError.h"
#include "PlatformError.h"
#include "ServiceSettings.h"
#include "URLComponents.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
constexpr std::chrono::milliseconds resourceTimeout = std::chrono::seconds(3600);
constexpr qsizetype chunkSize = 256 * 1024;
// At most this much is written per turn of the worker's event loop, so that data arriving meanwhile shows up
// in the reply's buffer instead of waiting unseen in the event queue.
constexpr qint64 sliceBytes = 1 << 20;
// What Qt's network thread may hold for us, received but not yet read: it stops reading from the socket while
// this much is waiting, so a disk slower than the network holds the sender back instead of filling memory. Bound
// from the first byte: data the network thread has handed over sits in this thread's event queue, where no
// backlog check can see it, and a disk that stalls for seconds would let it grow to the whole image.
constexpr qint64 readBufferBytes = 8 << 20;
constexpr int maximumRedirects = 16;

std::exception_ptr redirectError() {
    return std::make_exception_ptr(
        LicenseAPIError(QStringLiteral("DOWNLOAD_REDIRECT"),
                        QStringLiteral("The installer redirected outside the trusted download server.")));
}

std::exception_ptr sizeDuringTransferError() {
    return std::make_exception_ptr(
        LicenseAPIError(QStringLiteral("DOWNLOAD_SIZE"),
                        QStringLiteral("The installer size does not match its verified catalog entry.")));
}

std::exception_ptr finishedSizeError() {
    return std::make_exception_ptr(LicenseAPIError(QStringLiteral("DOWNLOAD_SIZE"),
                                                   QStringLiteral("The downloaded installer has an unexpected size.")));
}

std::exception_ptr responseError() {
    return std::make_exception_ptr(LicenseAPIError(
        QStringLiteral("DOWNLOAD_RESPONSE"), QStringLiteral("The download server did not return a valid installer.")));
}

std::exception_ptr unfinishedError() {
    return std::make_exception_ptr(
        LicenseAPIError(QStringLiteral("DOWNLOAD_RESPONSE"), QStringLiteral("The installer download did not finish.")));
}

std::exception_ptr timedOutError() {
    return std::make_exception_ptr(
        PlatformError::urlLoading(QNetworkReply::TimeoutError, QStringLiteral("The request timed out.")));
}

// Scheme and host are compared as written: "HTTPS" or a host in capitals is not the official server here.
bool isOfficialHTTPS(const URLComponents& url) {
    return url.scheme == QLatin1String("https") && url.host == ServiceSettings::officialHost;
}

bool isTrustedRedirect(const QString& url) {
    const std::optional<URLComponents> parts = URLComponents::parse(url);
    return parts && isOfficialHTTPS(*parts) && !parts->user && !parts->password && parts->hasHTTPSPortOnly();
}

int statusCode(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isRedirect(QNetworkReply* reply) {
    switch (statusCode(reply)) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        // Without a Location header there is nowhere to go: the answer then counts as an ordinary
        // one, and only status 200 gets past finishFile().
        return reply->hasRawHeader("Location");
    default:
        return false;
    }
}

// Qt reports a complete answer of 400 or more as one of its content or server errors; a transport failure
// during such an answer keeps its own error.
bool answeredWithErrorStatus(QNetworkReply* reply) {
    const int status = statusCode(reply);
    if (status < 400)
        return false;
    // A 404 with ContentNotFoundError is a complete answer and gives true; a 404 with
    // RemoteHostClosedError was cut off and gives false.
    const QNetworkReply::NetworkError error = reply->error();
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError) ||
           (status == 407 && error == QNetworkReply::ProxyAuthenticationRequiredError);
}

bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// `file` must hold a value when `error` is null. finish() comes last because a finished promise
// takes no more results, and it is what lets the waiting future complete.
void resume(QPromise<QString>& continuation, std::exception_ptr error, const std::optional<QString>& file) {
    if (error)
        continuation.setException(error);
    else
        continuation.addResult(*file);
    continuation.finish();
}

} // namespace

InstallerDownload::InstallerDownload(QString destination, qint64 expectedBytes, Progress progress,
                                     TransportOptions transport, TestHooks hooks)
    : destination(std::move(destination)), expectedBytes(expectedBytes), progress(std::move(progress)),
      transport(std::move(transport)), hooks(hooks) {}

InstallerDownload::~InstallerDownload() {
    // The worker must have stopped before the temporary file is touched, since its fields are used
    // there without a lock.
    if (worker) {
        worker->quit();
        worker->wait();
    }
    discardTemporaryFile();
    // Only reached with a download still waiting when the owner drops the object early.
    std::optional<QPromise<QString>> left;
    {
        QMutexLocker locker(&lock);
        left.swap(continuation);
    }
    if (left)
        resume(*left, std::make_exception_ptr(PlatformError::cancelled()), std::nullopt);
}

QCoro::Task<QString> InstallerDownload::download(QUrl url) {
    QPromise<QString> promise;
    QFuture<QString> future = promise.future();
    promise.start();
    {
        QMutexLocker locker(&lock);
        continuation.emplace(std::move(promise));
        if (wasCancelled) {
            std::optional<QPromise<QString>> taken;
            taken.swap(continuation);
            locker.unlock();
            resume(*taken, std::make_exception_ptr(PlatformError::cancelled()), std::nullopt);
        } else {
            worker = std::make_unique<QThread>();
            // Made without a parent, since an object with one cannot be moved to another thread.
            // Calls queued to it run on the worker, and the timer that begin() makes is its child
            // and is deleted with it.
            context = new QObject;
            context->moveToThread(worker.get());
            QObject::connect(worker.get(), &QThread::finished, context, &QObject::deleteLater);
            worker->start();
            QMetaObject::invokeMethod(
                context, [this, url] { begin(url); }, Qt::QueuedConnection);
        }
    }
    co_return co_await future;
}

void InstallerDownload::cancel() {
    QMutexLocker locker(&lock);
    // Set even when no reply exists yet: download(), begin() and followRedirect() each look at it
    // under the lock before going on to a request.
    wasCancelled = true;
    // Posted while locked: the worker's objects outlive a task that is still set.
    if (task)
        QMetaObject::invokeMethod(
            context,
            [this] {
                // Looked up again on the worker: by now a redirect may have replaced the reply, or
                // complete() may have cleared it.
                if (task)
                    task->abort();
            },
            Qt::QueuedConnection);
}

void InstallerDownload::begin(const QUrl& url) {
    // Made before anything that can fail, because complete() stops this timer without asking
    // whether it exists.
    resourceTimer = new QTimer(context);
    resourceTimer->setSingleShot(true);
    QObject::connect(resourceTimer, &QTimer::timeout, context, [this] {
        // Noted before the abort, which shows up as a cancelled transfer, so that transportError()
        // can tell that time ran out.
        resourceTimedOut = true;
        if (task)
            task->abort();
    });
    chunk.resize(chunkSize);
    currentURL = QString::fromUtf8(url.toEncoded());

    try {
        openTemporaryFile();
    } catch (const PlatformError&) {
        savedError = std::current_exception();
        complete(nullptr);
        return;
    }

    // Held from the check until the reply is stored: a cancel() falls either before the check,
    // which sees it, or after, when there is a reply to abort.
    QMutexLocker locker(&lock);
    if (wasCancelled) {
        locker.unlock();
        complete(std::make_exception_ptr(PlatformError::cancelled()));
        return;
    }
    session = EphemeralNetwork::makeManager(transport, context);
    task = send(currentURL);
    resourceTimer->start(resourceTimeout);
}

QNetworkReply* InstallerDownload::send(const QString& url) {
    QNetworkRequest request(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The size checks count bytes as they are read, which a compressed answer would upset.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(int(hooks.idleTimeout.value_or(idleTimeout).count()));
    request.setSslConfiguration(EphemeralNetwork::tlsConfiguration(transport));

    QNetworkReply* reply = session->get(request);
    reply->setReadBufferSize(readBufferBytes);
    // A redirect is judged on its headers, so its body, however long or slow, is never waited for. Queued, so that
    // the reply is not aborted from inside its own header handling.
    QObject::connect(
        reply, &QNetworkReply::metaDataChanged, context,
        [this, reply] {
            if (reply == task && !savedError && isRedirect(reply))
                followRedirect(reply);
        },
        Qt::QueuedConnection);
    QObject::connect(reply, &QNetworkReply::readyRead, context, [this, reply] { readBody(reply, false); });
    // Queued, so that an abort from inside readBody() never re-enters it.
    QObject::connect(
        reply, &QNetworkReply::finished, context, [this, reply] { finishReply(reply); }, Qt::QueuedConnection);
    return reply;
}

void InstallerDownload::readBody(QNetworkReply* reply, bool all) {
    // Signals of a reply that a redirect has replaced, or that arrive after complete() cleared
    // `task`, end here, so their data never reaches the file.
    if (reply != task || savedError)
        return;
    if (isRedirect(reply)) {
        reply->skip(reply->bytesAvailable());
        return;
    }
    const QVariant announcedHeader = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 announced = announcedHeader.isValid() ? announcedHeader.toLongLong() : -1;
    // `slice` grows by the full chunk size even after a short read. With 256 KiB chunks and a 1
    // MiB limit, a turn makes at most four reads before it yields.
    for (qint64 slice = 0; reply->bytesAvailable() > 0; slice += chunk.size()) {
        if (!all && slice >= sliceBytes) {
            if (!readPosted) {
                readPosted = true;
                QMetaObject::invokeMethod(
                    context,
                    [this, pending = QPointer<QNetworkReply>(reply)] {
                        readPosted = false;
                        if (pending)
                            readBody(pending, false);
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
        const qint64 n = reply->read(chunk.data(), chunk.size());
        if (n <= 0)
            break;
        if (!writeAll(file, chunk.constData(), n)) {
            savedError = std::make_exception_ptr(PlatformError::fromErrno(errno, temporaryPath));
            reply->abort();
            return;
        }
        written += n;
        // A missing or zero announced length is ignored and the count decides. With 1000 bytes
        // expected, an announced 900 fails on the first chunk, while 900 bytes without an
        // announcement pass here and are caught by finishFile().
        if (written > expectedBytes || (announced > 0 && announced != expectedBytes)) {
            savedError = sizeDuringTransferError();
            reply->abort();
            return;
        }
        // The divisor is not zero here: with nothing expected, the first byte already fails the
        // check above.
        if (progress)
            progress(double(written) / double(expectedBytes));
    }
}

void InstallerDownload::finishReply(QNetworkReply* reply) {
    reply->deleteLater();
    // followRedirect() puts the new reply in `task` before it aborts the old one, whose finish
    // must not end the download.
    if (reply != task)
        return;
    std::exception_ptr error = transportError(reply);
    if (!error && !savedError) {
        if (isRedirect(reply)) {
            if (followRedirect(reply))
                return;
        } else {
            // Nothing more will arrive for this reply, so the rest is read in one go rather than
            // in slices.
            readBody(reply, true);
            if (!savedError && !hooks.skipFinishedFile)
                finishFile(reply);
        }
    }
    complete(error);
}

bool InstallerDownload::followRedirect(QNetworkReply* reply) {
    const std::optional<QString> target =
        URLComponents::resolve(QString::fromUtf8(reply->rawHeader("Location")), currentURL);
    if (!target || !isTrustedRedirect(*target)) {
        savedError = redirectError();
    } else if (++redirects > maximumRedirects) {
        // Reached on the seventeenth redirect; sixteen are followed.
        savedError = std::make_exception_ptr(
            PlatformError::urlLoading(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects.")));
    } else {
        // Checked and replaced under one lock, so that cancel() either stops the new request here
        // or finds its reply in `task`.
        QMutexLocker locker(&lock);
        if (wasCancelled) {
            savedError = std::make_exception_ptr(PlatformError::cancelled());
        } else {
            currentURL = *target;
            task = send(currentURL);
            locker.unlock();
            reply->abort();
            return true;
        }
    }
    reply->abort();
    return false;
}

std::exception_ptr InstallerDownload::transportError(QNetworkReply* reply) {
    const QNetworkReply::NetworkError error = reply->error();
    // An error status is no transport error: the answer goes on to finishFile(), which accepts 200
    // alone, unless a size error was saved while its body was read.
    if (error == QNetworkReply::NoError || answeredWithErrorStatus(reply))
        return nullptr;
    // An abort looks the same whoever caused it, so the cause is read from the flags. After an
    // abort for a saved error the result below does not reach the caller, since complete() prefers
    // the saved one.
    if (error == QNetworkReply::OperationCanceledError) {
        QMutexLocker locker(&lock);
        if (wasCancelled)
            return std::make_exception_ptr(PlatformError::cancelled());
        // Otherwise the idle or the whole-resource time-out aborted the transfer.
        if (resourceTimedOut || !savedError)
            return timedOutError();
    }
    if (error == QNetworkReply::TimeoutError)
        return timedOutError();
    return std::make_exception_ptr(PlatformError::urlLoading(error, reply->errorString()));
}

void InstallerDownload::finishFile(QNetworkReply* reply) {
    const std::optional<URLComponents> finalURL = URLComponents::parse(currentURL);
    if (statusCode(reply) != 200 || !finalURL || !isOfficialHTTPS(*finalURL)) {
        savedError = responseError();
        return;
    }
    struct stat attributes {};
    if (::stat(QFile::encodeName(temporaryPath).constData(), &attributes) != 0) {
        savedError = std::make_exception_ptr(PlatformError::fromErrno(errno, temporaryPath));
        return;
    }
    // Catches a transfer that ended short, which the running count in readBody() lets through.
    if (attributes.st_size != expectedBytes) {
        savedError = finishedSizeError();
        return;
    }
    try {
        AtomicRename::current().renameExclusive(temporaryPath, destination);
    } catch (const PlatformError&) {
        savedError = std::current_exception();
        return;
    }
    // Forgotten after the rename, so that discardTemporaryFile() has no name left to delete.
    temporaryPath.clear();
    savedFile = destination;
}

void InstallerDownload::complete(std::exception_ptr transportError) {
    std::optional<QPromise<QString>> taken;
    QNetworkAccessManager* finishedSession = nullptr;
    {
        QMutexLocker locker(&lock);
        taken.swap(continuation);
        task = nullptr;
        std::swap(finishedSession, session);
    }
    if (finishedSession)
        finishedSession->deleteLater();
    resourceTimer->stop();
    // Done before the promise is settled, so that the caller does not resume with the temporary
    // file still there.
    discardTemporaryFile();
    QThread::currentThread()->quit();

    if (!taken)
        return;
    // A saved error names the cause and the transport error perhaps only the abort that followed,
    // so the saved one goes first. With neither and no file, as when the finishing step was
    // skipped, the download counts as unfinished.
    if (savedError)
        resume(*taken, savedError, std::nullopt);
    else if (transportError)
        resume(*taken, transportError, std::nullopt);
    else if (savedFile)
        resume(*taken, nullptr, savedFile);
    else
        resume(*taken, unfinishedError(), std::nullopt);
}

void InstallerDownload::openTemporaryFile() {
    const QFileInfo target(destination);
    // For /tmp/app.img the pattern is /tmp/.app.img.download-XXXXXX. Staying in the destination's
    // directory keeps the later rename within one file system.
    QByteArray pattern = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                           QStringLiteral(".download-XXXXXX"));
    // mkostemp() replaces the X characters in `pattern` itself, which is why the name is read back
    // from it below.
    file = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (file < 0)
        throw PlatformError::fromErrno(errno, target.absolutePath());
    temporaryPath = QFile::decodeName(pattern);
}

void InstallerDownload::discardTemporaryFile() {
    // Each field is reset as it is dealt with, so the destructor may call this again after
    // complete() has.
    if (file >= 0) {
        ::close(file);
        file = -1;
    }
    if (!temporaryPath.isEmpty()) {
        ::unlink(QFile::encodeName(temporaryPath).constData());
        temporaryPath.clear();
    }
}
