/*
 * Runs LicenseClient against a loopback service and checks what it sends, how it judges answers
 * and in which order it publishes its state. A test gets a new Environment, scripts answers by
 * action, runs account operations to their end with awaitTask or failureOf, and then compares the
 * recorded requests, the keychain and the client's getters. An empty list of tunnel requests shows
 * that an operation was refused locally, before any connection. Functions ending in _data supply
 * the rows for the test of the same name.
 */
#include "BootstrapResponse.h"
#include "ClientTestSupport.h"
#include "DeviceIdentity.h"
#include "LauncherBundle.h"
#include "P256SigningKey.h"
#include "PlatformError.h"
#include "PropertyList.h"
#include "support/BinaryListFixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>

using namespace ClientTestSupport;
using Response = LoopbackService::Response;

// The road itself is private; an explicit instantiation may name a private member, which lets the test call it
// with caller fields that no account operation passes.
using BootstrapRoad = QCoro::Task<BootstrapResponse> (LicenseClient::*)(QString, QJsonObject, bool);
// Declared at namespace scope because a friend defined inside a class template is not found by
// ordinary lookup, and a call without arguments gives the compiler no class to search.
BootstrapRoad bootstrapRoad();
// Instantiating the template defines the friend function, whose body returns the member pointer
// given as template argument.
template <BootstrapRoad road> struct RoadAccess {
    friend BootstrapRoad bootstrapRoad() { return road; }
};
// This line is what gives bootstrapRoad() its body. Another instantiation for a member of the same
// type would define that function twice.
template struct RoadAccess<&LicenseClient::request<BootstrapResponse>>;

namespace {

// Registration is false here, so a test can tell from the flag whether a later answer with true
// was published.
const QByteArray bootstrapAnswer = success(bootstrapData(false));
const QString pendingMessage = QStringLiteral("Your account is awaiting administrator approval.");

// Keeps the arrival order and drops the headers that the HTTP layer adds by itself, so a test can
// compare the client's own headers as one list.
QList<QByteArray> roadHeaders(const LoopbackService::Request& request) {
    static const QList<QByteArray> ours = {"Content-Type",     "Accept",       "X-Quor-Device",    "X-Quor-Public-Key",
                                           "X-Quor-Timestamp", "X-Quor-Nonce", "X-Quor-Signature", "Authorization"};
    QList<QByteArray> names;
    for (const QByteArray& name : request.headerNames()) {
        if (ours.contains(name))
            names.append(name);
    }
    return names;
}

// Derives the public key from the private bytes in the keychain, independently of the client. The
// result is empty when no key is stored.
QString storedPublicKey(const InMemoryKeychain& keychain) {
    const auto item = keychain.item(ServiceSettings::keychainService, DeviceIdentity::signingKeyAccount);
    return item ? P256SigningKey::fromRawRepresentation(item->data).publicKeyPEM() : QString();
}

Response withCookie(Response response, const QByteArray& setCookie) {
    response.headers.append({"Set-Cookie", setCookie});
    return response;
}

// Every file below the folder, links and folders included.
QStringList entriesBelow(const QString& folder) {
    QStringList found;
    // Hidden entries count, since a cookie file may be a dot file, and System brings in links that
    // lead nowhere.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

Q_DECLARE_METATYPE(Response)

class TestLicenseClient : public QObject {
    Q_OBJECT

    std::unique_ptr<Environment> env;

    ScriptedService& service() { return env->service; }

private slots:
    void init() { env = std::make_unique<Environment>(); }
    // The reset must happen here. Left to the next init, the new Environment would be built first,
    // and the old one's destructor would then uninstall the new keychain and probe.
    void cleanup() { env.reset(); }

    void startsSignedOutAndOffline() {
        const auto client = env->client();
        QVERIFY(!client->session());
        QVERIFY(client->products().isEmpty());
        QVERIFY(!client->registrationAvailable());
        QVERIFY(!client->approvalPending());
        QVERIFY(!client->busy());
        QVERIFY(!client->errorMessage());
        QVERIFY(!client->onlineVerified());
        // Building a client leaves the keychain untouched; key and token are read when an
        // operation needs them.
        QCOMPARE(env->keychain.calls, 0);
    }

    void requestReachesTheServiceSigned() {
        service().answer(QStringLiteral("bootstrap"), bootstrapAnswer);
        const auto client = env->client();
        // The clock is read on both sides of the call, so the timestamp can be checked without a
        // tolerance.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        awaitTask(client->bootstrap(LauncherLanguage::georgian));
        const qint64 after = QDateTime::currentSecsSinceEpoch();

        QCOMPARE(service().loopback.requests().size(), 1);
        const LoopbackService::Request& seen = service().loopback.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.target, QByteArray("/api/v1/index.php"));
        // The body is compared byte for byte: compact JSON, keys in alphabetical order and the
        // slash in the device name not escaped.
        QCOMPARE(
            seen.body,
            QByteArray(R"({"action":"bootstrap","architecture":"x86_64","device_name":"Studio/Lab","language":"ka"})"));
        const QList<QByteArray> expectedOrder = {"Content-Type",      "Accept",           "X-Quor-Device",
                                                 "X-Quor-Public-Key", "X-Quor-Timestamp", "X-Quor-Nonce",
                                                 "X-Quor-Signature"};
        QCOMPARE(roadHeaders(seen), expectedOrder);
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("X-Quor-Device"), QByteArray("device-0123"));
        // The PEM text has line breaks, which a header cannot carry, so it travels as Base64.
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(seen.header("X-Quor-Public-Key"))),
                 storedPublicKey(env->keychain));

        const qint64 timestamp = seen.header("X-Quor-Timestamp").toLongLong();
        QVERIFY(timestamp >= before && timestamp <= after);
        // Turning the parsed number back into text rules out leading zeros, a sign or a fraction.
        QCOMPARE(seen.header("X-Quor-Timestamp"), QByteArray::number(timestamp));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(QString::fromLatin1(seen.header("X-Quor-Nonce")))
                    .hasMatch());
        QVERIFY(seen.signatureValid);
        // The signed string ends with the SHA-256 of the body in lower-case hex, so a changed body
        // no longer matches the signature.
        QVERIFY(seen.signedString.endsWith(QCryptographicHash::hash(seen.body, QCryptographicHash::Sha256).toHex()));
        QVERIFY(!seen.header("X-Quor-Signature").contains('\n'));
    }

    void authenticatedRequestsCarryTheTokenUnchanged() {
        // The token holds `/` and `+`, which URL or Base64 variants would rewrite; it has to
        // arrive as it was given.
        service().answer(QStringLiteral("login"), success(sessionData("active", "tok/+1")));
        service().answer(QStringLiteral("catalog"), success(catalogData({})));
        const auto client = env->client();
        awaitTask(client->login(QStringLiteral("ada@quorvessa.example"), QStringLiteral("secret password")));

        const QList<LoopbackService::Request>& seen = service().loopback.requests();
        // One login call makes two requests: the active session is followed at once by the
        // catalog, which already carries the new token.
        QCOMPARE(service().actions(), (QStringList{QStringLiteral("login"), QStringLiteral("catalog")}));
        QVERIFY(seen[0].header("Authorization").isNull());
        QCOMPARE(seen[1].header("Authorization"), QByteArray("Bearer tok/+1"));
        QCOMPARE(roadHeaders(seen[1]).last(), QByteArray("Authorization"));
        QVERIFY(seen[0].signatureValid && seen[1].signatureValid);
        QCOMPARE(seen[0].body, QByteArray(R"({"action":"login","architecture":"x86_64","device_name":"Studio/Lab",)"
                                          R"("email":"ada@quorvessa.example","password":"secret password"})"));

        // A held token stays off the unauthenticated actions.
        awaitTask(client->login(QStringLiteral("ada@quorvessa.example"), QStringLiteral("secret password")));
        QCOMPARE(service().actions().mid(2), (QStringList{QStringLiteral("login"), QStringLiteral("catalog")}));
        QVERIFY(seen[2].header("Authorization").isNull());
        QCOMPARE(seen[3].header("Authorization"), QByteArray("Bearer tok/+1"));
    }

    void roadKeysOverrideCallerFields() {
        service().answer(QStringLiteral("bootstrap"), bootstrapAnswer);
        // The probe says arm64, so the architecture in the body can come neither from the default
        // nor from the caller's `sparc`.
        env->probe.arm64 = 1;
        const auto client = env->client();
        QJsonObject fields;
        // The first three fields clash with keys the road sets itself and have to lose; `zeta`
        // clashes with none and has to survive, sorted last.
        fields.insert(QStringLiteral("action"), QStringLiteral("login"));
        fields.insert(QStringLiteral("device_name"), QStringLiteral("Forged"));
        fields.insert(QStringLiteral("architecture"), QStringLiteral("sparc"));
        fields.insert(QStringLiteral("zeta"), QStringLiteral("a/b"));
        awaitTask((client.get()->*bootstrapRoad())(QStringLiteral("bootstrap"), fields, false));

        const LoopbackService::Request& seen = service().loopback.requests().first();
        QCOMPARE(seen.body, QByteArray(R"({"action":"bootstrap","architecture":"arm64","device_name":"Studio/Lab",)"
                                       R"("zeta":"a/b"})"));
        QVERIFY(seen.signatureValid);
    }

    void sameSecondRequestsDifferOnlyByNonce() {
        service().answer(QStringLiteral("bootstrap"), bootstrapAnswer);
        const auto client = env->client();
        // Two requests that straddle a second boundary are tried again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Cleared for each attempt, so that the indices 0 and 1 below are the pair just sent.
            service().loopback.clearRequests();
            awaitTask(client->bootstrap(LauncherLanguage::english));
            awaitTask(client->bootstrap(LauncherLanguage::english));
            const auto& seen = service().loopback.requests();
            if (seen[0].header("X-Quor-Timestamp") == seen[1].header("X-Quor-Timestamp"))
                break;
        }
        const auto& seen = service().loopback.requests();
        // The loop may also end after five straddling pairs; then the test fails here, before the
        // comparisons that need equal timestamps.
        QCOMPARE(seen[0].header("X-Quor-Timestamp"), seen[1].header("X-Quor-Timestamp"));
        QVERIFY(seen[0].header("X-Quor-Nonce") != seen[1].header("X-Quor-Nonce"));
        QCOMPARE(seen[0].body, seen[1].body);
        QCOMPARE(seen[0].header("X-Quor-Public-Key"), seen[1].header("X-Quor-Public-Key"));
        QCOMPARE(seen[0].header("X-Quor-Device"), seen[1].header("X-Quor-Device"));
        QVERIFY(seen[0].signatureValid && seen[1].signatureValid);
        // The second line of the signed string is the nonce. With it removed, the rest has to be
        // equal, the timestamp and body hash included.
        const auto withoutNonce = [](const QByteArray& signedString) {
            QList<QByteArray> lines = signedString.split('\n');
            lines.removeAt(1);
            return lines;
        };
        QCOMPARE(withoutNonce(seen[0].signedString), withoutNonce(seen[1].signedString));
    }

    void makesTheDeviceIdentityOnFirstUseEvenWhenUnauthorized() {
        const auto client = env->client();
        // No token is stored, so the refresh fails without a connection. The device key is
        // nevertheless created, which the lookup below confirms.
        const std::optional<LicenseAPIError> error = failureOf(client->refreshSession());
        QVERIFY(error);
        QCOMPARE(error->code, QStringLiteral("UNAUTHORIZED"));
        QCOMPARE(error->message, QStringLiteral("Please sign in again."));
        QVERIFY(service().loopback.tunnelRequests().isEmpty());
        const QString key = storedPublicKey(env->keychain);
        QVERIFY(!key.isEmpty());

        service().answer(QStringLiteral("bootstrap"), bootstrapAnswer);
        // Counted after the key exists, so that the difference shows what a later request costs.
        const int keychainCallsBefore = env->keychain.calls;
        awaitTask(client->bootstrap(LauncherLanguage::english));
        QCOMPARE(QString::fromUtf8(
                     QByteArray::fromBase64(service().loopback.requests().first().header("X-Quor-Public-Key"))),
                 key);
        // Only the bootstrap's token read touched the keychain: the identity was kept.
        QCOMPARE(env->keychain.calls, keychainCallsBefore + 1);
    }

    void judgesTheAnswer_data() {
        // An empty code marks a row that has to succeed. Rows with SERVER_NOT_READY leave the
        // message empty, because for them only the ending with the HTTP status is compared.
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");

        const QString invalid = QStringLiteral("The server returned an invalid response.");
        const QString incomplete = QStringLiteral("The server could not complete this request.");
        const QByteArray welcome = success(bootstrapData(true));

        // Trailing spaces keep the JSON valid, so size alone decides: 1,999,999 bytes pass, and
        // one more space makes the 2,000,000 that are refused.
        QByteArray padded = welcome;
        padded.append(QByteArray(1'999'999 - padded.size(), ' '));
        QTest::newRow("1,999,999 bytes") << Response::json(padded) << QString() << QString();
        padded.append(' ');
        QTest::newRow("2,000,000 bytes") << Response::json(padded) << QStringLiteral("SERVER_RESPONSE") << invalid;
        QTest::newRow("50 MB streamed") << Response::generated(50'000'000) << QStringLiteral("SERVER_RESPONSE")
                                        << invalid;

        // A readable envelope counts whatever the status: this 500 keeps its own code, while HTML
        // with the same status gives SERVER_NOT_READY.
        QTest::newRow("HTTP 500 envelope") << Response::json(failure("MAINTENANCE", "Back soon."), 500)
                                           << QStringLiteral("MAINTENANCE") << QStringLiteral("Back soon.");
        QTest::newRow("HTTP 500 HTML") << Response::json("<html>Internal error</html>", 500)
                                       << QStringLiteral("SERVER_NOT_READY") << QString();
        QTest::newRow("HTTP 401 envelope") << Response::json(failure("BAD_SIGNATURE", "Signature rejected."), 401)
                                           << QStringLiteral("BAD_SIGNATURE") << QStringLiteral("Signature rejected.");
        // The error decides even beside `ok` true and usable data, and its code keeps its mixed
        // letter case.
        QTest::newRow("error wins over data")
            << Response::json(R"({"ok":true,"data":)" + bootstrapData(true) +
                              R"(,"error":{"code":"rate_Limited","message":"Slow down."}})")
            << QStringLiteral("rate_Limited") << QStringLiteral("Slow down.");
        // An array where an object belongs makes the whole envelope undecodable, so the error X
        // inside it is not reported.
        QTest::newRow("error with data of the wrong shape")
            << Response::json(R"({"ok":false,"data":[],"error":{"code":"X","message":"Y"}})")
            << QStringLiteral("SERVER_NOT_READY") << QString();
        // This and the next two rows decode but offer neither an error nor data that `ok` vouches
        // for, hence SERVER_RESPONSE instead of SERVER_NOT_READY.
        QTest::newRow("ok without data") << Response::json(R"({"ok":true})") << QStringLiteral("SERVER_RESPONSE")
                                         << incomplete;
        QTest::newRow("ok false with data, no error")
            << Response::json(R"({"ok":false,"data":)" + bootstrapData(true) + "}") << QStringLiteral("SERVER_RESPONSE")
            << incomplete;
        QTest::newRow("ok false, nothing else")
            << Response::json(R"({"ok":false})") << QStringLiteral("SERVER_RESPONSE") << incomplete;
        // With no Location there is nothing to follow, and a 302 does not pass as success even
        // with good data. The 203 row shows that success is not limited to 200.
        QTest::newRow("302 without Location, with data")
            << Response::json(welcome, 302) << QStringLiteral("SERVER_RESPONSE") << incomplete;
        QTest::newRow("203 with data") << Response::json(welcome, 203) << QString() << QString();
        // HTTP carries no body in a 204, so there is no envelope to decode.
        QTest::newRow("204 with data") << Response::json(welcome, 204) << QStringLiteral("SERVER_NOT_READY")
                                       << QString();
        QTest::newRow("data that does not fit")
            << Response::json(R"({"ok":true,"data":{"registration_available":"yes","server_time":"now"}})")
            << QStringLiteral("SERVER_NOT_READY") << QString();
        QTest::newRow("no JSON") << Response::json("") << QStringLiteral("SERVER_NOT_READY") << QString();
        QTest::newRow("error without message") << Response::json(R"({"ok":false,"error":{"code":"X"}})")
                                               << QStringLiteral("SERVER_NOT_READY") << QString();
    }
    void judgesTheAnswer() {
        QFETCH(Response, response);
        QFETCH(QString, code);
        QFETCH(QString, message);
        // The first call takes the plain answer and sets onlineVerified; the second gets the row's
        // answer. Registration is false until then, so a refused answer that got published would
        // show.
        service().answer(QStringLiteral("bootstrap"), bootstrapAnswer);
        service().answer(QStringLiteral("bootstrap"), response);
        const auto client = env->client();
        awaitTask(client->bootstrap(LauncherLanguage::english));
        QVERIFY(client->onlineVerified());

        const std::optional<LicenseAPIError> error = failureOf(client->bootstrap(LauncherLanguage::english));
        if (code.isEmpty()) {
            QVERIFY2(!error, qPrintable(error ? error->code : QString()));
            QVERIFY(client->registrationAvailable());
            QVERIFY(!client->errorMessage());
            return;
        }
        QVERIFY(error);
        QCOMPARE(error->code, code);
        // The text of this error depends on the status, so a row with HTTP 500 has to end in
        // `(HTTP 500).`
        if (code == QStringLiteral("SERVER_NOT_READY")) {
            const int status = response.status;
            QVERIFY2(error->message.endsWith(QStringLiteral("(HTTP %1).").arg(status)), qPrintable(error->message));
        } else {
            QCOMPARE(error->message, message);
        }
        QCOMPARE(client->errorMessage(), std::optional<QString>(error->message));
        QVERIFY(!client->registrationAvailable()); // nothing of the answer was published
        // The service did answer, so an unusable answer leaves the earlier verification standing.
        QVERIFY(client->onlineVerified());
        QVERIFY(!client->busy());
    }

    void transportFailuresAreOffline_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("connection dropped") << QStringLiteral("drop");
        QTest::newRow("cut in the body") << QStringLiteral("cut");
        QTest::newRow("proxy port closed") << QStringLiteral("closed");
        QTest::newRow("certificate not trusted") << QStringLiteral("untrusted");
    }
    void transportFailuresAreOffline() {
        QFETCH(QString, failure);
        service().answer(QStringLiteral("bootstrap"), bootstrapAnswer);
        std::unique_ptr<LicenseClient> client = env->client();
        awaitTask(client->bootstrap(LauncherLanguage::english));
        QVERIFY(client->onlineVerified());

        if (failure == QStringLiteral("drop")) {
            // The last scripted answer repeats, so a request sent again by the HTTP layer is
            // dropped as well.
            service().answer(QStringLiteral("bootstrap"), Response::drop());
        } else if (failure == QStringLiteral("cut")) {
            // The 4096 leading spaces put the JSON far behind the cut at 100, so the body breaks
            // off before its first brace.
            Response cut = Response::json(QByteArray(4096, ' ') + bootstrapAnswer);
            cut.dropAfter = 100;
            service().answer(QStringLiteral("bootstrap"), cut);
        } else if (failure == QStringLiteral("closed")) {
            // The first bootstrap may have left a connection open. Unless that is closed too, the
            // next request could still travel over it.
            service().loopback.stopListening();
            service().loopback.closeConnections();
        } else {
            // The system's CAs alone do not trust the loopback service.
            TransportOptions options = service().loopback.transportOptions();
            // The proxy setting stays and only the extra certificate goes, so the connection is
            // made and the TLS handshake fails.
            options.extraCaCertificates.clear();
            client = std::make_unique<LicenseClient>(endpoint, nullptr, options);
        }
        const std::optional<LicenseAPIError> error = failureOf(client->bootstrap(LauncherLanguage::english));
        QVERIFY(error);
        QCOMPARE(error->code, QStringLiteral("OFFLINE"));
        const QString offline = QStringLiteral("An internet connection is required to sign in, register, or install.");
        QCOMPARE(error->message, offline);
        QCOMPARE(client->errorMessage(), std::optional<QString>(offline));
        // Unlike an unusable answer, a failed transport takes the verification back.
        QVERIFY(!client->onlineVerified());
        QVERIFY(!client->busy());
    }

    // Walks one client through four results. A service error after a dropped connection does not
    // set the flag, a valid answer does, and the local UNAUTHORIZED that follows leaves it set
    // because nothing was tried over the network.
    void onlineVerifiedFollowsOnlyValidAnswersAndTransportFailures() {
        const auto client = env->client();
        service().answer(QStringLiteral("bootstrap"), Response::drop());
        QCOMPARE(codeOf(failureOf(client->bootstrap(LauncherLanguage::english))), QStringLiteral("OFFLINE"));
        QVERIFY(!client->onlineVerified());
        service().answer(QStringLiteral("bootstrap"), failure("MAINTENANCE", "Back soon."));
        QCOMPARE(codeOf(failureOf(client->bootstrap(LauncherLanguage::english))), QStringLiteral("MAINTENANCE"));
        QVERIFY(!client->onlineVerified());
        service().answer(QStringLiteral("bootstrap"), bootstrapAnswer);
        QCOMPARE(codeOf(failureOf(client->bootstrap(LauncherLanguage::english))), QStringLiteral("none"));
        QVERIFY(client->onlineVerified());
        QCOMPARE(codeOf(failureOf(client->refreshSession())), QStringLiteral("UNAUTHORIZED"));
        QVERIFY(client->onlineVerified());
    }

    void checksTheEndpoint_data() {
        QTest::addColumn<QString>("endpointText");
        QTest::addColumn<QByteArray>("target"); // empty: refused
        // Scheme and host are held to the expected ones, while port, path and query are free; the
        // query reaches the service as part of the target.
        QTest::newRow("another port and path")
            << QStringLiteral("https://account.quorvessa.example:8443/v2/api?x=1") << QByteArray("/v2/api?x=1");
        QTest::newRow("user information")
            << QStringLiteral("https://ada@account.quorvessa.example/api") << QByteArray("/api");
        // The scheme is compared letter by letter, and so is the host in the row with capitals,
        // although URLs treat both as case-insensitive.
        QTest::newRow("scheme in capitals")
            << QStringLiteral("HTTPS://account.quorvessa.example/api/v1/index.php") << QByteArray();
        QTest::newRow("http") << QStringLiteral("http://account.quorvessa.example/api/v1/index.php") << QByteArray();
        QTest::newRow("host in capitals")
            << QStringLiteral("https://Account.Quorvessa.example/api/v1/index.php") << QByteArray();
        QTest::newRow("IP address") << QStringLiteral("https://127.0.0.1/api/v1/index.php") << QByteArray();
        QTest::newRow("IPv6 address") << QStringLiteral("https://[::1]/api/v1/index.php") << QByteArray();
        // The expected host is only the beginning of this one, so a comparison by prefix would let
        // it through.
        QTest::newRow("another host") << QStringLiteral("https://account.quorvessa.example.evil/api") << QByteArray();
        QTest::newRow("no scheme") << QStringLiteral("//account.quorvessa.example/api") << QByteArray();
        QTest::newRow("no host") << QStringLiteral("https:///api/v1/index.php") << QByteArray();
        QTest::newRow("empty text") << QString() << QByteArray();
        QTest::newRow("no URL") << QStringLiteral("https://account.quorvessa.example/a b") << QByteArray();
    }
    void checksTheEndpoint() {
        QFETCH(QString, endpointText);
        QFETCH(QByteArray, target);
        // Needed for the row with port 8443, where the client asks the proxy for a tunnel to that
        // port.
        service().loopback.allowTarget("account.quorvessa.example:8443");
        service().answer(QStringLiteral("bootstrap"), bootstrapAnswer);
        const auto client = env->client(endpointText);
        const std::optional<LicenseAPIError> error = failureOf(client->bootstrap(LauncherLanguage::english));
        if (!target.isEmpty()) {
            QVERIFY2(!error, qPrintable(error ? error->message : QString()));
            QCOMPARE(service().loopback.requests().first().target, target);
            return;
        }
        QVERIFY(error);
        QCOMPARE(error->code, QStringLiteral("ENDPOINT"));
        QCOMPARE(client->errorMessage(), std::optional<QString>(error->message));
        // The endpoint is checked before the identity and the token, so a refused one reaches
        // neither the keychain nor the network.
        QCOMPARE(env->keychain.calls, 0);
        QVERIFY(service().loopback.tunnelRequests().isEmpty());
        QVERIFY(!client->busy());
    }

    void usesTheBuiltInEndpointWhenNoneIsGiven() {
        service().answer(QStringLiteral("bootstrap"), bootstrapAnswer);
        LicenseClient client(std::nullopt, nullptr, service().loopback.transportOptions());
        awaitTask(client.bootstrap(LauncherLanguage::english));
        QCOMPARE(service().loopback.requests().first().target, QByteArray("/api/v1/index.php"));
        // The tunnel target shows host and port as the client asked for them; 443 is the HTTPS
        // default, since the endpoint names no port.
        QCOMPARE(service().loopback.tunnelRequests().first(), QByteArray("account.quorvessa.example:443"));
    }

    void followsRedirectsOnTheSameHostAndScheme_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<qint64>("redirectBodySize"); // not the answer, so not held to its limit
        // 307 and 308 repeat the POST with its body, whereas a 302 turns it into a GET, which the
        // last row expects.
        QTest::newRow("307 to another path") << 307 << QByteArray("/api/v2/index.php") << QByteArray("POST")
                                             << QByteArray("/api/v2/index.php") << qint64(0);
        // `v2` replaces the last segment of `/api/v1/index.php`. The 3,000,000-byte body would be
        // too large for an answer but belongs to the redirect.
        QTest::newRow("308 relative, large body")
            << 308 << QByteArray("v2") << QByteArray("POST") << QByteArray("/api/v1/v2") << qint64(3'000'000);
        QTest::newRow("302 to another port") << 302 << QByteArray("https://account.quorvessa.example:8443/moved")
                                             << QByteArray("GET") << QByteArray("/moved") << qint64(10);
    }
    void followsRedirectsOnTheSameHostAndScheme() {
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(qint64, redirectBodySize);
        service().loopback.allowTarget("account.quorvessa.example:8443");
        Response redirect = Response::redirect(status, location);
        redirect.generatedSize = redirectBodySize;
        // Queued on the loopback service directly, because the GET after a 302 has no body and so
        // no action for the script to go by.
        service().loopback.enqueue(redirect);
        service().loopback.enqueue(Response::json(bootstrapAnswer));
        const auto client = env->client();
        awaitTask(client->bootstrap(LauncherLanguage::english));

        const auto& seen = service().loopback.requests();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[1].method, method);
        QCOMPARE(seen[1].target, target);
        // The repeated POST is the signed request once more, so its signature has to hold at the
        // new path. A GET lacks the body that was signed.
        if (method == "POST") {
            QCOMPARE(seen[1].body, seen[0].body);
            QVERIFY(seen[1].signatureValid);
        }
        QVERIFY(client->onlineVerified());
    }

    void endlessRedirectsEndOffline() {
        service().loopback.respondWith(Response::redirect(307, "/again"));
        const auto client = env->client();
        QCOMPARE(codeOf(failureOf(client->bootstrap(LauncherLanguage::english))), QStringLiteral("OFFLINE"));
        // The first request and 16 followed redirects make 17; the next redirect ends the
        // operation as a transport failure.
        QCOMPARE(service().loopback.requests().size(), 17);
    }

    void declinesRedirectsOffTheHostOrScheme_data() {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        // A declined redirect is judged like any other answer: without an envelope in the body it
        // becomes SERVER_NOT_READY with status 302.
        QTest::newRow("another host") << QByteArray("https://evil.example/api/v1/index.php") << QByteArray()
                                      << QStringLiteral("SERVER_NOT_READY");
        QTest::newRow("http") << QByteArray("http://account.quorvessa.example/api/v1/index.php") << QByteArray()
                              << QStringLiteral("SERVER_NOT_READY");
        // The host is the same by DNS rules, but the comparison is exact here as well, so the
        // redirect is not followed.
        QTest::newRow("host in capitals") << QByteArray("https://ACCOUNT.quorvessa.example/api") << QByteArray()
                                          << QStringLiteral("SERVER_NOT_READY");
        QTest::newRow("scheme in capitals") << QByteArray("HTTPS://account.quorvessa.example/api") << QByteArray()
                                            << QStringLiteral("SERVER_NOT_READY");
        // The body is a valid envelope with data. It decodes, but a 302 is no success, so the code
        // differs from the rows above.
        QTest::newRow("scheme-relative, another host")
            << QByteArray("//evil.example/api") << success(bootstrapData(true)) << QStringLiteral("SERVER_RESPONSE");
    }
    void declinesRedirectsOffTheHostOrScheme() {
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        Response redirect = Response::redirect(302, location);
        redirect.body = body;
        service().loopback.respondWith(redirect);
        const auto client = env->client();
        const std::optional<LicenseAPIError> error = failureOf(client->bootstrap(LauncherLanguage::english));
        QVERIFY(error);
        QCOMPARE(error->code, code);
        if (code == QStringLiteral("SERVER_NOT_READY"))
            QVERIFY(error->message.endsWith(QStringLiteral("(HTTP 302).")));
        QCOMPARE(service().loopback.requests().size(), 1);
        // One tunnel, to the expected host, shows that the place named in the redirect was not
        // contacted.
        QCOMPARE(service().loopback.tunnelRequests(), QList<QByteArray>{"account.quorvessa.example:443"});
    }

    void readsTheEndpointFromTheLauncherInfo_data() {
        QTest::addColumn<QByteArray>("info"); // null: no file
        QTest::addColumn<QByteArray>("tunnel");
        QTest::addColumn<QByteArray>("target"); // empty: refused
        const QByteArray builtIn = "/api/v1/index.php";
        const QByteArray official = "account.quorvessa.example:443";
        const QString key = QStringLiteral("QuorVessaAPIEndpoint");
        const QString configured = QStringLiteral("https://account.quorvessa.example:8443/custom/api");
        // Builds a list whose single entry is the endpoint key with the given value, so the rows
        // differ in nothing but the value's type or text.
        const auto with = [&](const QVariant& value) { return PropertyList::toXml(QVariantMap{{key, value}}); };
        QTest::newRow("text") << with(configured) << QByteArray("account.quorvessa.example:8443")
                              << QByteArray("/custom/api");
        QTest::newRow("no file") << QByteArray() << official << builtIn;
        QTest::newRow("no key") << PropertyList::toXml(QVariantMap{{QStringLiteral("CFBundleName"), configured}})
                                << official << builtIn;
        QTest::newRow("key in other letter case")
            << PropertyList::toXml(QVariantMap{{key.toLower(), configured}}) << official << builtIn;
        // In this and the next three rows the value is no text. It counts as not configured, even
        // where the bytes or the array hold a good address.
        QTest::newRow("integer") << with(qint64(8443)) << official << builtIn;
        QTest::newRow("data holding the text") << with(configured.toUtf8()) << official << builtIn;
        QTest::newRow("array holding the text") << with(QVariantList{configured}) << official << builtIn;
        QTest::newRow("Boolean") << with(true) << official << builtIn;
        // A text does count as configured: a bad one ends in an error and is not replaced by the
        // built-in endpoint.
        QTest::newRow("text on another host")
            << with(QStringLiteral("https://evil.example/api")) << QByteArray() << QByteArray();
        QTest::newRow("empty text") << with(QString()) << QByteArray() << QByteArray();
        QTest::newRow("not a property list")
            << QByteArray("QuorVessaAPIEndpoint=https://evil.example/") << official << builtIn;
        // A list holding a text with a NUL in it is refused whole: the built-in endpoint stays.
        const QByteArray nulText =
            "https://evil.example/" + QByteArray(1, '\0') + "https://account.quorvessa.example/api";
        // The first object is a dictionary with one entry, whose 4-byte references name object 1
        // as key and object 2 as value. Both texts state their length in one byte, 20 for the key
        // and 59 for the address, so neither may grow beyond 255 bytes.
        QTest::newRow("NUL inside the text")
            << BinaryListFixture::binaryList(
                   {"\xD1" + BinaryListFixture::bigEndian(1, 4) + BinaryListFixture::bigEndian(2, 4),
                    "\x5F\x10" + QByteArray(1, char(key.size())) + key.toLatin1(),
                    "\x5F\x10" + QByteArray(1, char(nulText.size())) + nulText})
            << official << builtIn;
    }
    void readsTheEndpointFromTheLauncherInfo() {
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, tunnel);
        QFETCH(QByteArray, target);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Info.plist"));
        // Without the file the path below leads nowhere, which is the case the null row is for.
        if (!info.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(info);
        }
        LauncherBundle::setInfoPlistPath(path);
        // A guard is used because a failed check returns from the function at once, and the path
        // is shared by the whole process.
        const auto restore = qScopeGuard([] { LauncherBundle::setInfoPlistPath(QString()); });
        service().loopback.allowTarget("account.quorvessa.example:8443");
        service().answer(QStringLiteral("bootstrap"), bootstrapAnswer);

        // With nullopt the client has to find its endpoint itself, from the list or from the
        // built-in value.
        LicenseClient client(std::nullopt, nullptr, service().loopback.transportOptions());
        const std::optional<LicenseAPIError> error = failureOf(client.bootstrap(LauncherLanguage::english));

        if (target.isEmpty()) {
            QCOMPARE(codeOf(error), QStringLiteral("ENDPOINT"));
            QVERIFY(service().loopback.tunnelRequests().isEmpty());
            return;
        }
        QCOMPARE(codeOf(error), QStringLiteral("none"));
        QCOMPARE(service().loopback.tunnelRequests(), QList<QByteArray>{tunnel});
        QCOMPARE(service().loopback.requests().first().target, target);
    }

    void readsTheArchitectureForEachRequest() {
        service().answer(QStringLiteral("bootstrap"), bootstrapAnswer);
        const auto client = env->client();
        QStringList sent;
        // One client sees the flag missing, set and zero in turn; an architecture kept from the
        // first request would show in the second.
        for (const std::optional<int> flag : {std::optional<int>(), std::optional<int>(1), std::optional<int>(0)}) {
            env->probe.arm64 = flag;
            awaitTask(client->bootstrap(LauncherLanguage::english));
            sent << service().loopback.requests().last().json().value(QStringLiteral("architecture")).toString();
        }
        QCOMPARE(sent, (QStringList{"x86_64", "arm64", "x86_64"}));
    }

    void localPlatformErrorsPassThroughWithTheirDescription() {
        // Stored key bytes that are no P-256 scalar fail in the platform's own terms.
        env->keychain.setItem(ServiceSettings::keychainService, DeviceIdentity::signingKeyAccount,
                              {QByteArray(31, '\x01'), {}, {}});
        const auto client = env->client();
        // A plain try block is needed, as failureOf catches LicenseAPIError only.
        try {
            awaitTask(client->bootstrap(LauncherLanguage::english));
            QFAIL("no error");
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain, PlatformError::Domain::Crypto);
            QVERIFY(!error.localizedDescription().isEmpty());
            // Observers get the platform's own description, the same text the caller can read from
            // the exception.
            QCOMPARE(client->errorMessage(), std::optional<QString>(error.localizedDescription()));
        }
        QVERIFY(!client->busy());
        QVERIFY(!client->onlineVerified());
        QVERIFY(service().loopback.tunnelRequests().isEmpty());
    }

    void retriesTheDeviceIdentityAfterAFailure_data() {
        QTest::addColumn<bool>("keychainLocked");
        QTest::addColumn<QString>("code");
        QTest::newRow("keychain locked") << true << QStringLiteral("KEYCHAIN");
        QTest::newRow("no machine identifier") << false << QStringLiteral("DEVICE_ID");
    }
    void retriesTheDeviceIdentityAfterAFailure() {
        QFETCH(bool, keychainLocked);
        QFETCH(QString, code);
        service().answer(QStringLiteral("bootstrap"), bootstrapAnswer);
        const auto client = env->client();
        if (keychainLocked)
            env->keychain.copyStatus = Keychain::statusInteractionNotAllowed;
        else
            env->probe.identifier.reset();
        QCOMPARE(codeOf(failureOf(client->bootstrap(LauncherLanguage::english))), code);
        QVERIFY(service().loopback.tunnelRequests().isEmpty());

        // Both causes are cleared, whichever the row used, and the same client tries again. A
        // remembered failure would make this second call fail too.
        env->keychain.copyStatus.reset();
        env->probe.identifier = QStringLiteral("device-0123");
        QCOMPARE(codeOf(failureOf(client->bootstrap(LauncherLanguage::english))), QStringLiteral("none"));
        // Exactly one request, since the failed attempt ended before a connection was made.
        QCOMPARE(service().loopback.requests().size(), 1);
        const LoopbackService::Request& seen = service().loopback.requests().first();
        QCOMPARE(seen.header("X-Quor-Device"), QByteArray("device-0123"));
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(seen.header("X-Quor-Public-Key"))),
                 storedPublicKey(env->keychain));
        QVERIFY(seen.signatureValid);
    }

    void sendsCookiesBackForTheSession_data() {
        QTest::addColumn<QByteArray>("setCookie");
        QTest::addColumn<int>("redirectStatus"); // 0: the cookie comes with the answer itself
        QTest::addColumn<QByteArray>("cookie");  // null: none is sent back
        QTest::newRow("plain") << QByteArray("qv=abc") << 0 << QByteArray("qv=abc");
        QTest::newRow("secure, http-only, path")
            << QByteArray("qv=abc; Secure; HttpOnly; Path=/api") << 0 << QByteArray("qv=abc");
        // The cookie arrives with the 307 and has to go along with the request that follows it,
        // not just with later operations.
        QTest::newRow("set by a followed redirect") << QByteArray("qv=moved") << 307 << QByteArray("qv=moved");
        QTest::newRow("for the parent domain")
            << QByteArray("qv=abc; Domain=quorvessa.example") << 0 << QByteArray("qv=abc");
        QTest::newRow("for another domain") << QByteArray("qv=abc; Domain=evil.example") << 0 << QByteArray();
        QTest::newRow("for another path") << QByteArray("qv=abc; Path=/other") << 0 << QByteArray();
        QTest::newRow("NUL inside the value") << QByteArray("qv=a\0b; Path=/", 15) << 0 << QByteArray();
        QTest::newRow("already expired") << QByteArray("qv=abc; Max-Age=0") << 0 << QByteArray();
    }
    void sendsCookiesBackForTheSession() {
        QFETCH(QByteArray, setCookie);
        QFETCH(int, redirectStatus);
        QFETCH(QByteArray, cookie);
        // Nothing may be written where a cookie store would persist its cookies.
        QTemporaryDir home;
        const QList<QByteArray> locations{"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                          "XDG_STATE_HOME"};
        QMap<QByteArray, QByteArray> saved;
        for (const QByteArray& name : locations) {
            // HOME becomes the temporary folder and the other four become subfolders of it named
            // after the variable, so a store written to any of them shows up as an entry there.
            saved.insert(name, qgetenv(name.constData()));
            qputenv(name.constData(), QFile::encodeName(home.path()) + (name == "HOME" ? "" : "/" + name));
        }
        // The variables belong to the process, so they are put back even when a check below ends
        // the test early.
        const auto restore = qScopeGuard([&] {
            for (auto it = saved.cbegin(); it != saved.cend(); ++it)
                qputenv(it.key().constData(), it.value());
        });
        // The 307 keeps the body and with it the action, so the script can serve the redirected
        // request with the second answer.
        if (redirectStatus != 0)
            service().answer(QStringLiteral("bootstrap"),
                             withCookie(Response::redirect(redirectStatus, "/api/v1/moved"), setCookie));
        else
            service().answer(QStringLiteral("bootstrap"), withCookie(Response::json(bootstrapAnswer), setCookie));
        service().answer(QStringLiteral("bootstrap"), bootstrapAnswer);

        const auto client = env->client();
        awaitTask(client->bootstrap(LauncherLanguage::english));
        awaitTask(client->bootstrap(LauncherLanguage::english));

        const QList<LoopbackService::Request>& seen = service().loopback.requests();
        // In the redirect row three requests are recorded: the original, the followed one at index
        // 1 and the second bootstrap. In the others there are two.
        QVERIFY(seen.first().header("Cookie").isNull());
        QCOMPARE(seen.last().header("Cookie"), cookie);
        if (redirectStatus != 0)
            QCOMPARE(seen[1].header("Cookie"), cookie);
        QCOMPARE(entriesBelow(home.path()), QStringList());

        // Another session starts without them.
        const auto another = env->client();
        // The last scripted answer repeats and sets no cookie, so a cookie in this request could
        // only come from the first client.
        awaitTask(another->bootstrap(LauncherLanguage::english));
        QVERIFY(service().loopback.requests().last().header("Cookie").isNull());
    }

    void publishesStateInTheRoadsOrder_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<Response>("response");
        QTest::addColumn<QStringList>("expected");
        const QString willChange = QStringLiteral("will");
        // A change appears as a pair, the announcement and then the new value. The road clears the
        // error and finishes with busy=0 before bootstrap publishes what the answer said.
        QTest::newRow("success") << QStringLiteral("bootstrap") << Response::json(success(bootstrapData(true, true)))
                                 << QStringList{willChange, "busy=1",         willChange, "error=none",
                                                willChange, "online=1",       willChange, "busy=0",
                                                willChange, "registration=1", willChange, "approval=1"};
        // A service error leaves the online flag alone, so no `online` entry appears, and the
        // message is out before busy ends.
        QTest::newRow("service error") << QStringLiteral("bootstrap")
                                       << Response::json(failure("MAINTENANCE", "Back soon."), 503)
                                       << QStringList{willChange, "busy=1",           willChange, "error=none",
                                                      willChange, "error=Back soon.", willChange, "busy=0"};
        // The flag drops before the message appears, so an observer of the error already finds the
        // client offline.
        QTest::newRow("transport failure")
            << QStringLiteral("bootstrap") << Response::drop()
            << QStringList{willChange, "busy=1",
                           willChange, "error=none",
                           willChange, "online=0",
                           willChange, "error=An internet connection is required to sign in, register, or install.",
                           willChange, "busy=0"};
        // The session goes before the flags change, so that no observer sees a pending account signed in.
        QTest::newRow("session answered pending")
            << QStringLiteral("login") << Response::json(success(sessionData("pending")))
            << QStringList{willChange, "busy=1",     willChange, "error=none",    willChange, "online=1",
                           willChange, "busy=0",     willChange, "session=none",  willChange, "products=0",
                           willChange, "approval=1", willChange, "registration=0"};
        // Here the pending state comes as an error, so the flags and the session change inside the
        // road, before the message and busy=0. In the row above they change after it.
        QTest::newRow("account pending") << QStringLiteral("login")
                                         << Response::json(failure("ACCOUNT_PENDING", "Wait for approval."))
                                         << QStringList{willChange, "busy=1",
                                                        willChange, "error=none",
                                                        willChange, "approval=1",
                                                        willChange, "registration=0",
                                                        willChange, "session=none",
                                                        willChange, "products=0",
                                                        willChange, "error=Wait for approval.",
                                                        willChange, "busy=0"};
    }
    void publishesStateInTheRoadsOrder() {
        QFETCH(QString, action);
        QFETCH(Response, response);
        QFETCH(QStringList, expected);
        service().answer(action, response);
        const auto client = env->client();
        QStringList published;
        QSignalSpy willChange(client.get(), &LicenseClient::objectWillChange);
        QSignalSpy busyChanges(client.get(), &LicenseClient::busyChanged);
        LicenseClient* observed = client.get();
        // Slots run in the order they were connected, and signals are delivered directly within
        // the thread, so `published` is a true sequence of events.
        connect(observed, &LicenseClient::objectWillChange, this, [&] { published << QStringLiteral("will"); });
        connect(observed, &LicenseClient::busyChanged, this,
                [&](bool value) { published << QStringLiteral("busy=%1").arg(value); });
        connect(observed, &LicenseClient::onlineVerifiedChanged, this,
                [&](bool value) { published << QStringLiteral("online=%1").arg(value); });
        connect(observed, &LicenseClient::registrationAvailableChanged, this,
                [&](bool value) { published << QStringLiteral("registration=%1").arg(value); });
        connect(observed, &LicenseClient::approvalPendingChanged, this,
                [&](bool value) { published << QStringLiteral("approval=%1").arg(value); });
        connect(observed, &LicenseClient::errorMessageChanged, this, [&](const std::optional<QString>& value) {
            published << QStringLiteral("error=") + value.value_or(QStringLiteral("none"));
        });
        connect(observed, &LicenseClient::sessionChanged, this, [&](const std::optional<LicenseSession>& value) {
            published << (value ? QStringLiteral("session=") + value->email : QStringLiteral("session=none"));
        });
        connect(observed, &LicenseClient::productsChanged, this, [&](const QList<CatalogProduct>& value) {
            published << QStringLiteral("products=%1").arg(value.size());
        });
        // The value is already stored when its own signal arrives.
        connect(observed, &LicenseClient::busyChanged, this, [&](bool value) { QCOMPARE(observed->busy(), value); });
        // ... and not yet stored when the change is announced.
        const auto state = [observed] {
            return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                .arg(observed->session() ? observed->session()->email : QStringLiteral("none"))
                .arg(observed->products().size())
                .arg(observed->registrationAvailable())
                .arg(observed->approvalPending())
                .arg(observed->busy())
                .arg(observed->errorMessage().value_or(QStringLiteral("none")))
                .arg(observed->onlineVerified());
        };
        // Starts as the state before the operation and is renewed after each change signal; it is
        // what the getters should still show at the next announcement.
        QString stored = state();
        QStringList announcedOver;
        connect(observed, &LicenseClient::objectWillChange, this, [&] { announcedOver << state(); });
        // These four signals share one type, a single bool, and fit in one list. The other three
        // carry different types and are connected one by one.
        for (auto changed : {&LicenseClient::busyChanged, &LicenseClient::onlineVerifiedChanged,
                             &LicenseClient::registrationAvailableChanged, &LicenseClient::approvalPendingChanged})
            connect(observed, changed, this, [&] { stored = state(); });
        connect(observed, &LicenseClient::errorMessageChanged, this, [&] { stored = state(); });
        connect(observed, &LicenseClient::sessionChanged, this, [&] { stored = state(); });
        connect(observed, &LicenseClient::productsChanged, this, [&] { stored = state(); });
        QStringList storedBeforeEachAnnouncement;
        // Copies the snapshot left by the previous change, while `announcedOver` reads the getters
        // live at the same announcement.
        connect(observed, &LicenseClient::objectWillChange, this, [&] { storedBeforeEachAnnouncement << stored; });

        if (action == QStringLiteral("login"))
            failureOf(client->login(QStringLiteral("ada@quorvessa.example"), QStringLiteral("password")));
        else
            failureOf(client->bootstrap(LauncherLanguage::english));
        QCOMPARE(published, expected);
        // Half of the expected entries are announcements, so there has to be exactly one for each
        // published value.
        QCOMPARE(willChange.size(), expected.size() / 2);
        QCOMPARE(busyChanges.size(), 2);
        // Had a value been stored before its announcement, the live reading would already show it
        // while the snapshot still held the old one, and the lists would differ.
        QCOMPARE(announcedOver, storedBeforeEachAnnouncement);
    }
};

QTEST_GUILESS_MAIN(TestLicenseClient)
#include "TestLicenseClient.moc"
