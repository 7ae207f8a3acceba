/*
 * Sends signed JSON requests to the account service and turns each answer into a typed value or an
 * exception. request() drives the road: send() builds and signs the request, exchange() takes it
 * through redirects, timeouts and the size limit, and judge() reads the envelope. Meanwhile the
 * busy flag, error message, session and other state are published through one helper. The device
 * identity is made at the first send and then reused. Once `closing` is set, a resumed request
 * leaves without publishing anything.
 */
#include "LicenseClient.h"
#include "APIEnvelope.h"
#include "BootstrapResponse.h"
#include "CatalogResponse.h"
#include "EmptyResponse.h"
#include "EphemeralNetwork.h"
#include "LauncherBundle.h"
#include "LicenseAPIError.h"
#include "PlatformError.h"
#include "PublishedProperty.h"
#include "ServiceSettings.h"
#include "URLComponents.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

// Follows a redirect only when it keeps the host and the scheme of the request the exchange started with.
class SameHostRedirects final : public QObject {
public:
    using QObject::QObject;

    bool shouldFollow(const QString& originalUrl, const QString& proposedUrl) const {
        const std::optional<URLComponents> original = URLComponents::parse(originalUrl);
        const std::optional<URLComponents> proposed = URLComponents::parse(proposedUrl);
        // An address that does not parse is refused. A step from https to http on the same host is
        // refused too, because the scheme differs.
        if (!original || !proposed)
            return false;
        return original->host == proposed->host && original->scheme == proposed->scheme;
    }
};

namespace {

// The first limit is for a transfer that stands still, the second for all hops together, the third
// for a single hop. With these values the 40 seconds of the whole exchange run out before a hop's
// 60.
constexpr auto idleTimeout = 25s;
constexpr auto exchangeTimeout = 40s;
constexpr auto requestTimeout = 60s;
// Reaching the limit already counts as too large, so the longest accepted answer has 1,999,999
// bytes.
constexpr qsizetype answerLimit = 2'000'000;
constexpr qint64 readChunk = 64 * 1024;
// Sixteen redirects are followed, which makes 17 requests at most; the 17th redirect throws.
constexpr int redirectLimit = 16;
constexpr char timedOutProperty[] = "quorvessaTimedOut";

const QString offlineMessage = QStringLiteral("An internet connection is required to sign in, register, or install.");
const QString offlineCode = QStringLiteral("OFFLINE");
const QString actionKey = QStringLiteral("action");
const QString deviceNameKey = QStringLiteral("device_name");
const QString architectureKey = QStringLiteral("architecture");
const QString timedOutMessage = QStringLiteral("The request timed out.");
const QString tooManyRedirectsMessage = QStringLiteral("Too many HTTP redirects.");

LicenseAPIError unauthorized() {
    return LicenseAPIError(QStringLiteral("UNAUTHORIZED"), QStringLiteral("Please sign in again."));
}

LicenseAPIError endpointError() {
    return LicenseAPIError(QStringLiteral("ENDPOINT"),
                           QStringLiteral("The account service endpoint must use the official HTTPS server."));
}

LicenseAPIError incompleteResponse() {
    return LicenseAPIError(QStringLiteral("SERVER_RESPONSE"),
                           QStringLiteral("The server could not complete this request."));
}

LicenseAPIError notReady(int status) {
    return LicenseAPIError(QStringLiteral("SERVER_NOT_READY"),
                           QStringLiteral("The account service is not set up yet or returned an incompatible "
                                          "response (HTTP %1).")
                               .arg(status));
}

// The constructor argument wins, then a string in the bundle's information, then the built-in
// address. The choice is not judged here: send() checks it before each request.
QString chooseEndpoint(std::optional<QString> argument) {
    if (argument)
        return *argument;
    const std::optional<QVariant> configured = LauncherBundle::infoValue(LicenseClient::endpointInfoKey);
    if (configured && configured->typeId() == QMetaType::QString)
        return configured->toString();
    return ServiceSettings::builtInEndpoint;
}

bool isOfficialEndpoint(const QString& endpoint) {
    const std::optional<URLComponents> uri = URLComponents::parse(endpoint);
    return uri && uri->scheme == QStringLiteral("https") && uri->host == ServiceSettings::officialHost;
}

// QNetworkReply reports 4xx and 5xx statuses as errors although the whole answer arrived.
bool isHttpAnswer(const QNetworkReply* reply) {
    // Without a status no HTTP answer began, as when the connection could not be made.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const int error = reply->error();
    // The ranges are Qt's content errors and server errors: a 404 arrives as error 203, a 500 as
    // 401. A 400 is reported as ProtocolInvalidOperationError and a 407 as
    // ProxyAuthenticationRequiredError. A connection that breaks after the status keeps a network
    // error outside these values and is no answer.
    return error == QNetworkReply::NoError || (error >= 201 && error <= 299) ||
           error == QNetworkReply::ProtocolInvalidOperationError || (error >= 401 && error <= 499) ||
           error == QNetworkReply::ProxyAuthenticationRequiredError;
}

// Other 3xx statuses, such as 304, are treated as ordinary answers.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The URL that a redirect answer proposes, resolved against the URL it answered; none for any other answer.
std::optional<QString> proposedRedirect(const QNetworkReply* reply, const QString& answeredUrl) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !isRedirect(status.toInt()) || !reply->hasRawHeader("Location"))
        return std::nullopt;
    return URLComponents::resolve(QString::fromUtf8(reply->rawHeader("Location")), answeredUrl);
}

// Moves what the reply holds into the body, never beyond the limit; true once the limit is reached.
bool takeBody(QNetworkReply* reply, QByteArray& body) {
    // Each read asks only for what still fits: with 1,990,000 bytes held and 64 KiB waiting, it
    // takes 10,000 and reports the limit as reached.
    while (reply->bytesAvailable() > 0 && body.size() < answerLimit)
        body += reply->read(answerLimit - body.size());
    return body.size() >= answerLimit;
}

// The awaiting coroutine may be resumed from inside the reply's own finished signal, where
// deleting the reply directly would destroy an object that is still running.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

void abortAsTimedOut(QNetworkReply* reply) {
    // Marked before the abort, because abort() finishes the reply and may resume exchange() at
    // once, which then looks for this mark.
    reply->setProperty(timedOutProperty, true);
    reply->abort();
}

} // namespace

LicenseClient::LicenseClient(std::optional<QString> endpointArgument, QObject* parent,
                             const TransportOptions& transportOptions)
    : QObject(parent), endpoint(chooseEndpoint(std::move(endpointArgument))),
      transport(EphemeralNetwork::makeManager(transportOptions, this)),
      tlsConfiguration(EphemeralNetwork::tlsConfiguration(transportOptions)), redirects(new SameHostRedirects(this)) {}

LicenseClient::~LicenseClient() {
    // Set before the aborts, since the coroutines they resume read it to decide that nothing may
    // be published any more.
    closing = true;
    // An abort finishes the reply at once, so every awaiting caller resumes before the transport goes.
    for (QNetworkReply* reply : transport->findChildren<QNetworkReply*>())
        reply->abort();
}

LicenseAPIError LicenseClient::invalidResponse() {
    return LicenseAPIError(QStringLiteral("SERVER_RESPONSE"),
                           QStringLiteral("The server returned an invalid response."));
}

// judge() ends the local session when an authenticated request is answered with one of these
// codes.
const QSet<QString>& LicenseClient::invalidSessionCodes() {
    static const QSet<QString> codes = {
        QStringLiteral("UNAUTHORIZED"),    QStringLiteral("UNAUTHENTICATED"), QStringLiteral("SESSION_EXPIRED"),
        QStringLiteral("SESSION_INVALID"), QStringLiteral("INVALID_SESSION"), QStringLiteral("SESSION_REVOKED"),
        QStringLiteral("ACCOUNT_PENDING"),
    };
    return codes;
}

void LicenseClient::clearSession() {
    // The token goes first, so a listener told of the session's end already finds it gone, and
    // send() refuses a new authenticated request.
    token.reset();
    setSession(std::nullopt);
    setProducts({});
    try {
        sessionTokens.delete_();
    } catch (...) {
        // A token left behind is rejected by the service at the next start and cleared then.
    }
}

// The arguments are taken by value because the coroutine's frame must own them while it is
// suspended. Each failure is published as a message and then thrown on to the caller, except while
// closing, when it is only thrown.
template <typename T> QCoro::Task<T> LicenseClient::request(QString action, QJsonObject fields, bool authenticated) {
    if (closing)
        throw PlatformError::cancelled();
    setBusy(true);
    setErrorMessage(std::nullopt);
    try {
        // send() takes the action by reference; it stays valid because this frame holds it for the
        // whole await.
        const Answer answer = co_await send(action, std::move(fields), authenticated);
        T data = judge<T>(answer, authenticated);
        setOnlineVerified(true);
        setBusy(false);
        co_return data;
    } catch (const PlatformError& error) {
        if (closing)
            throw;
        // Only loading failures count as offline, and these include timeouts and too many
        // redirects. Other platform errors, such as one from the signing key, keep their own text
        // and leave the online state as it was.
        if (error.domain != PlatformError::Domain::UrlLoading) {
            setErrorMessage(error.localizedDescription());
            setBusy(false);
            throw;
        }
        setOnlineVerified(false);
        setErrorMessage(offlineMessage);
        setBusy(false);
        // Thrown from within a handler, so the handlers below do not catch it again.
        throw LicenseAPIError(offlineCode, offlineMessage);
    } catch (const LauncherError& error) {
        if (closing)
            throw;
        setErrorMessage(error.localizedDescription());
        setBusy(false);
        throw;
    } catch (const std::exception& error) {
        if (closing)
            throw;
        setErrorMessage(QString::fromLocal8Bit(error.what()));
        setBusy(false);
        throw;
    }
}

QCoro::Task<LicenseClient::Answer> LicenseClient::send(const QString& action, QJsonObject fields, bool authenticated) {
    // Checked first, so a foreign endpoint fails before the keychain is touched or a request is
    // signed.
    if (!isOfficialEndpoint(endpoint))
        throw endpointError();

    // Kept for the client's life, so a later change of the computer's name is not noticed, while
    // the architecture is asked again for each request.
    if (!device)
        device = DeviceIdentity::make();

    // Inserted after the caller's fields, so these three replace any of the same name.
    fields.insert(actionKey, action);
    fields.insert(deviceNameKey, device->name);
    fields.insert(architectureKey, DeviceIdentity::architecture());
    // Compact JSON has its keys sorted and leaves "/" unescaped.
    const QByteArray body = QJsonDocument(fields).toJson(QJsonDocument::Compact);

    const QByteArray timestamp = QByteArray::number(QDateTime::currentSecsSinceEpoch());
    const QByteArray nonce = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toLower();
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    // Four lines joined by newlines, with none at the end: the Unix time in seconds, a lower-case
    // UUID, the action and the 64 hex digits of the body's hash. The hash covers the exact bytes
    // that are posted, so the body must not be changed or serialised again after this.
    const QByteArray signedString = timestamp + '\n' + nonce + '\n' + action.toUtf8() + '\n' + digest;

    QNetworkRequest request;
    request.setTransferTimeout(std::chrono::milliseconds(idleTimeout).count());
    // Qt must not follow redirects itself, because exchange() compares each target with the
    // endpoint first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setSslConfiguration(tlsConfiguration);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("X-Quor-Device", device->id.toUtf8());
    // PEM text has line breaks, which a header value cannot hold; Base64 turns it into one line.
    request.setRawHeader("X-Quor-Public-Key", device->publicKeyPEM().toUtf8().toBase64());
    request.setRawHeader("X-Quor-Timestamp", timestamp);
    request.setRawHeader("X-Quor-Nonce", nonce);
    request.setRawHeader("X-Quor-Signature", device->sign(signedString).toBase64());
    if (authenticated) {
        // Fails before anything is sent. The session is not cleared here; judge() does that for
        // the service's own codes.
        if (!token)
            throw unauthorized();
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    }
    co_return co_await exchange(std::move(request), body);
}

QCoro::Task<LicenseClient::Answer> LicenseClient::exchange(QNetworkRequest request, QByteArray body) {
    // Started once outside the loop, so redirects share the 40 seconds instead of renewing them.
    QTimer wholeExchange;
    wholeExchange.setSingleShot(true);
    wholeExchange.start(exchangeTimeout);
    QByteArray method = "POST";
    QString currentUrl = endpoint;

    // Each round sends one request and then returns its answer, throws, or goes on to a redirect's
    // target. The headers, signature and any token included, are the same in every round, which is
    // why a target must keep the endpoint's host and scheme.
    for (int followed = 0;; ++followed) {
        request.setUrl(QUrl(currentUrl));
        QNetworkReply* reply = method == "POST" ? transport->post(request, body) : transport->get(request);
        const std::unique_ptr<QNetworkReply, LaterDeleter> owner(reply);
        // A small reply buffer keeps the whole answer in `received`, which never grows past the limit.
        reply->setReadBufferSize(readChunk);

        QTimer thisRequest;
        thisRequest.setSingleShot(true);
        thisRequest.start(requestTimeout);
        // Queued, so that the reply is never aborted from inside a timer that the awaiting frame owns.
        connect(
            &thisRequest, &QTimer::timeout, reply, [reply] { abortAsTimedOut(reply); }, Qt::QueuedConnection);
        // The reply is the context object, so this connection ends with it, and the timer can be
        // connected anew to the next round's reply.
        connect(
            &wholeExchange, &QTimer::timeout, reply, [reply] { abortAsTimedOut(reply); }, Qt::QueuedConnection);

        // The body of a redirect that is followed is not the answer: it is skipped, not held.
        const auto followedRedirect = [this, reply, &currentUrl]() -> std::optional<QString> {
            const std::optional<QString> proposed = proposedRedirect(reply, currentUrl);
            // Compared with the endpoint, not the previous hop, so a chain of redirects cannot
            // drift away from it step by step.
            if (proposed && redirects->shouldFollow(endpoint, *proposed))
                return proposed;
            return std::nullopt;
        };
        QByteArray received;
        bool tooLarge = false;
        connect(reply, &QNetworkReply::readyRead, reply, [reply, &received, &tooLarge, followedRedirect] {
            if (followedRedirect()) {
                reply->skip(reply->bytesAvailable());
                return;
            }
            if (tooLarge || !takeBody(reply, received))
                return;
            tooLarge = true;
            // Queued, so that the reply is not aborted inside its own readyRead signal; until then
            // `tooLarge` keeps the slot from taking more.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });

        co_await reply;
        // Comes before every other check, because the destructor's abort would otherwise look like
        // a network failure.
        if (closing)
            throw PlatformError::cancelled();
        // The slot refers to locals of this round, which the reply outlives until its deferred
        // deletion. Whatever is still unread is taken below.
        disconnect(reply, &QNetworkReply::readyRead, nullptr, nullptr);
        // An aborted reply reports a cancelled operation, so only the mark tells a timeout from
        // other aborts.
        if (reply->property(timedOutProperty).toBool())
            throw PlatformError::urlLoading(QNetworkReply::TimeoutError, timedOutMessage);
        const std::optional<QString> next = isHttpAnswer(reply) ? followedRedirect() : std::nullopt;
        // Also takes bytes left since the last readyRead. It must precede the network error check:
        // an answer aborted for its size carries an error too and would otherwise be reported as
        // offline.
        if (!next && (tooLarge || takeBody(reply, received)))
            throw invalidResponse();
        if (!isHttpAnswer(reply)) {
            // A real network error becomes OFFLINE in request(); a reply with neither error nor
            // status is an invalid response.
            if (reply->error() != QNetworkReply::NoError)
                throw PlatformError::urlLoading(reply->error(), reply->errorString());
            throw invalidResponse();
        }

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (next) {
            if (followed == redirectLimit)
                throw PlatformError::urlLoading(QNetworkReply::TooManyRedirectsError, tooManyRedirectsMessage);
            currentUrl = *next;
            // A 307 or 308 repeats the request unchanged, while 301, 302 and 303 turn it into a
            // GET without a body. The change lasts: a 303 followed by a 307 stays a GET.
            if (status != 307 && status != 308) {
                method = "GET";
                body.clear();
            }
            continue;
        }
        co_return Answer{status, received};
    }
}

// An error in the envelope outranks everything else, even a 200 status with ok set. Data is
// returned only when ok is true and the status is 2xx; a 200 with ok but no data is an incomplete
// response.
template <typename T> T LicenseClient::judge(const Answer& answer, bool authenticated) {
    APIEnvelope<T> envelope;
    try {
        envelope = WireDecoder::decode<APIEnvelope<T>>(answer.body);
    } catch (const WireDecoder::DecodingError&) {
        // An answer that is no envelope, such as a proxy's HTML page with status 502, ends here,
        // and the message names that status.
        throw notReady(answer.status);
    }

    if (envelope.error) {
        const APIErrorBody& error = *envelope.error;
        // Applies to unauthenticated requests as well, unlike the other codes: UNAUTHORIZED in
        // answer to a request without a token leaves the session alone. Both flags are set before
        // the session is cleared, so listeners to its end already see the pending state.
        if (error.code == QStringLiteral("ACCOUNT_PENDING")) {
            setApprovalPending(true);
            setRegistrationAvailable(false);
            clearSession();
        } else if (authenticated && invalidSessionCodes().contains(error.code)) {
            clearSession();
        }
        throw LicenseAPIError(error.code, error.message);
    }

    if (envelope.ok && answer.status >= 200 && answer.status <= 299 && envelope.data)
        return std::move(*envelope.data);
    throw incompleteResponse();
}

// The template's body is visible only in this file, so each answer type used elsewhere needs a
// line here, or linking fails.
template QCoro::Task<BootstrapResponse> LicenseClient::request<BootstrapResponse>(QString, QJsonObject, bool);
template QCoro::Task<LicenseSession> LicenseClient::request<LicenseSession>(QString, QJsonObject, bool);
template QCoro::Task<CatalogResponse> LicenseClient::request<CatalogResponse>(QString, QJsonObject, bool);
template QCoro::Task<EmptyResponse> LicenseClient::request<EmptyResponse>(QString, QJsonObject, bool);

// The setters below all pass through here, each pairing its property with its own signal. The
// value is a copy, so a caller may even pass a reference to the property itself.
template <typename T, typename Signal> void LicenseClient::publish(T& property, T value, Signal changed) {
    publishProperty(*this, property, std::move(value), changed);
}

void LicenseClient::setSession(const std::optional<LicenseSession>& value) {
    publish(publishedSession, value, &LicenseClient::sessionChanged);
}

void LicenseClient::setProducts(const QList<CatalogProduct>& value) {
    publish(publishedProducts, value, &LicenseClient::productsChanged);
}

void LicenseClient::setRegistrationAvailable(bool value) {
    publish(publishedRegistrationAvailable, value, &LicenseClient::registrationAvailableChanged);
}

void LicenseClient::setApprovalPending(bool value) {
    publish(publishedApprovalPending, value, &LicenseClient::approvalPendingChanged);
}

void LicenseClient::setBusy(bool value) {
    publish(publishedBusy, value, &LicenseClient::busyChanged);
}

// An empty value removes the message; request() does this at its start, so an old failure does not
// linger during a new attempt.
void LicenseClient::setErrorMessage(const std::optional<QString>& value) {
    publish(publishedErrorMessage, value, &LicenseClient::errorMessageChanged);
}

// request() sets this to true after an accepted answer and to false after a loading failure. An
// error that the service reports changes nothing here.
void LicenseClient::setOnlineVerified(bool value) {
    publish(publishedOnlineVerified, value, &LicenseClient::onlineVerifiedChanged);
}
