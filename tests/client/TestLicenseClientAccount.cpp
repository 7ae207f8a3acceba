/*
 * Runs a LicenseClient against a scripted local service and a test keychain, and checks what each
 * account operation sends, publishes, stores and throws. A test queues answers by action name,
 * runs the operation through awaitTask when it should succeed or failureOf when its error is
 * wanted, then compares the recorded requests, the client's flags and the stored token. The token
 * links the steps: it starts in the keychain or in a login or register answer, is held by the
 * client, and returns in the Authorization header of later requests. Answers have to be queued
 * before the operation that consumes them starts.
 */
#include "ClientTestSupport.h"
#include "PlatformError.h"

#include <QtTest>

using namespace ClientTestSupport;
using Response = LoopbackService::Response;

namespace {

// The address and password appear word for word in the request body that
// registerAnsweredPendingEndsSignedOut compares, so a change here needs the same change in that
// literal.
const QString email = QStringLiteral("ada@quorvessa.example");
const QString password = QStringLiteral("correct horse battery");
// Expected text of the ACCOUNT_PENDING error that login raises when the service answers with
// success but the session status is pending.
const QString pendingMessage = QStringLiteral("Your account is awaiting administrator approval.");

// Runs the operation to its end and records how it ended: a null pointer when it succeeded.
QCoro::Task<> recordEnd(QCoro::Task<> operation, std::optional<std::exception_ptr>& end) {
    // While the operation is suspended, end holds no value at all, so a caller can tell "still
    // running" from "succeeded" and from "threw". The coroutine writes through the reference, so
    // end has to outlive it.
    try {
        co_await operation;
        end = nullptr;
    } catch (...) {
        end = std::current_exception();
    }
}

} // namespace

// The data tables use Response as a column type, and addColumn and QFETCH need its metatype for
// that. The macro specializes a Qt template, so it has to stand at global scope, outside the
// anonymous namespace.
Q_DECLARE_METATYPE(Response)

class TestLicenseClientAccount : public QObject {
    Q_OBJECT

    std::unique_ptr<Environment> env;
    // Declared after env so that it is destroyed first even without cleanup; the client talks to
    // the service and keychain that env owns.
    std::unique_ptr<LicenseClient> client;

    ScriptedService& service() { return env->service; }

    // Puts bytes straight into the keychain under the service and account of the session token,
    // bypassing the client. That way a test can plant a token from an earlier run, or bytes the
    // client would refuse to store itself.
    void storeToken(const QByteArray& bytes) {
        env->keychain.setItem(ServiceSettings::keychainService, SessionTokenStore::account, {bytes, {}, {}});
    }

    // Signs in as "token-1" with a catalog of one product.
    void signIn() {
        // A successful login goes on to request the catalog, so both answers have to be ready
        // before login starts.
        service().answer(QStringLiteral("login"), success(sessionData("active", "token-1")));
        service().answer(QStringLiteral("catalog"), success(catalogData({"quor-vessa"})));
        awaitTask(client->login(email, password));
        QVERIFY(client->session());
        // Forgets the login and catalog requests, so that a test's list of actions, and its index
        // 0, begin with the operation under test.
        service().loopback.clearRequests();
    }

private slots:
    // Runs before each test function and again before each data row, so no token, flag or queued
    // answer carries over from one row to the next.
    void init() {
        env = std::make_unique<Environment>();
        client = env->client();
    }
    // The client goes before the environment it was made from, since destroying it may still end
    // requests that are running.
    void cleanup() {
        client.reset();
        env.reset();
    }

    // The arguments of bootstrapData are the registration flag and then the approval flag, which
    // may be left out. The second row shows that a missing approval value means false and does not
    // keep the old one: after (false, true), the answer (true) gives registration true and
    // approval false.
    void bootstrapWithoutStoredTokenPublishesOnlyTheFlags_data() {
        QTest::addColumn<QByteArray>("earlier"); // the answer of a bootstrap before; empty for none
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("registration");
        QTest::addColumn<bool>("approval");
        QTest::newRow("no approval value") << QByteArray() << bootstrapData(true) << true << false;
        QTest::newRow("no approval value after a pending one")
            << bootstrapData(false, true) << bootstrapData(true) << true << false;
        QTest::newRow("approval pending") << QByteArray() << bootstrapData(false, true) << false << true;
        // Written as raw JSON to fix the exact spelling of the keys; both flags are expected to be
        // read from these names.
        QTest::newRow("field names as keys")
            << QByteArray() << QByteArray(R"({"registrationAvailable":true,"serverTime":"now","approvalPending":true})")
            << true << true;
    }
    void bootstrapWithoutStoredTokenPublishesOnlyTheFlags() {
        QFETCH(QByteArray, earlier);
        QFETCH(QByteArray, answer);
        QFETCH(bool, registration);
        QFETCH(bool, approval);
        // Brings the client into the pending state first, and checks that it got there, so that
        // the later false is a real change.
        if (!earlier.isEmpty()) {
            service().answer(QStringLiteral("bootstrap"), success(earlier));
            awaitTask(client->bootstrap(LauncherLanguage::italian));
            QVERIFY(client->approvalPending());
            service().loopback.clearRequests();
        }
        service().answer(QStringLiteral("bootstrap"), success(answer));
        // The spies are created after the earlier bootstrap, so they count only what the bootstrap
        // under test publishes.
        QSignalSpy sessions(client.get(), &LicenseClient::sessionChanged);
        QSignalSpy products(client.get(), &LicenseClient::productsChanged);
        awaitTask(client->bootstrap(LauncherLanguage::italian));
        QCOMPARE(client->registrationAvailable(), registration);
        QCOMPARE(client->approvalPending(), approval);
        QCOMPARE(sessions.size(), 0);
        QCOMPARE(products.size(), 0);
        // With no stored token there is no session to refresh, so the bootstrap request stays
        // alone.
        QCOMPARE(service().actions(), QStringList{QStringLiteral("bootstrap")});
        QCOMPARE(service().loopback.requests().first().json().value(QStringLiteral("language")).toString(),
                 QStringLiteral("it"));
    }

    // Each row holds bytes that cannot serve as a token in an Authorization header. The client has
    // to treat them like a missing item and not fail the bootstrap.
    void unusableStoredTokenIsNoToken_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("zero bytes") << QByteArray();
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\x80", 3);
        // Sent unchanged, the line break would end the Authorization header and turn the rest into
        // a header of its own.
        QTest::newRow("line break inside") << QByteArray("tok\r\nX-Injected: yes");
        // The explicit length of 5 keeps the NUL and the x. Without it the array would end at the
        // NUL and hold "tok", a perfectly usable token.
        QTest::newRow("NUL inside") << QByteArray("tok\0x", 5);
        QTest::newRow("DEL at the end") << QByteArray("tok\x7f");
    }
    // The missing session request shows that the token was dropped before use. Logging out
    // afterwards shows that the client did not quietly keep it.
    void unusableStoredTokenIsNoToken() {
        QFETCH(QByteArray, stored);
        storeToken(stored);
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true)));
        awaitTask(client->bootstrap(LauncherLanguage::english));
        QCOMPARE(service().actions(), QStringList{QStringLiteral("bootstrap")});
        QVERIFY(!client->session());
        // Still no token held: signing out has nothing to tell the service.
        awaitTask(client->logout());
        QCOMPARE(service().actions(), QStringList{QStringLiteral("bootstrap")});
    }

    // The refresh column is the answer to the session request that bootstrap sends when a token is
    // stored. The bootstrap answer itself sets both flags to true, so each false in the approval
    // and registration columns was caused by the refresh.
    void bootstrapRefreshesTheStoredSession_data() {
        QTest::addColumn<Response>("refresh");
        QTest::addColumn<QString>("code"); // of the bootstrap; empty when it ends normally
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("approval");
        QTest::addColumn<bool>("registration");
        QTest::addColumn<bool>("tokenStored");
        // An active session makes both offers pointless, so both flags fall to false. The answer
        // carries no token, and the stored one stays.
        QTest::newRow("active") << Response::json(success(sessionData("active", std::nullopt))) << QString() << true
                                << false << false << true;
        // An expired session is an expected end, not a failure: bootstrap finishes normally, the
        // token is deleted, and the flags stay as the bootstrap answer set them.
        QTest::newRow("SESSION_EXPIRED") << Response::json(failure("SESSION_EXPIRED", "Expired."), 401) << QString()
                                         << false << true << true << false;
        // A pending account keeps the approval flag but loses the registration offer, and its
        // token is deleted because it is not signed in.
        QTest::newRow("pending") << Response::json(success(sessionData("pending", std::nullopt))) << QString() << false
                                 << true << false << false;
        // This row and the next say nothing about whether the token is still valid, so bootstrap
        // fails but the token stays stored.
        QTest::newRow("offline") << Response::drop() << QStringLiteral("OFFLINE") << false << true << true << true;
        QTest::newRow("another service error") << Response::json(failure("MAINTENANCE", "Back soon."), 503)
                                               << QStringLiteral("MAINTENANCE") << false << true << true << true;
    }
    void bootstrapRefreshesTheStoredSession() {
        QFETCH(Response, refresh);
        QFETCH(QString, code);
        QFETCH(bool, signedIn);
        QFETCH(bool, approval);
        QFETCH(bool, registration);
        QFETCH(bool, tokenStored);
        storeToken("stored-token");
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true, true)));
        service().answer(QStringLiteral("session"), refresh);

        // failureOf gives no value when the bootstrap ends normally, which the comparison turns
        // into the empty code of the table.
        const std::optional<LicenseAPIError> error = failureOf(client->bootstrap(LauncherLanguage::english));
        QCOMPARE(error ? error->code : QString(), code);
        // Resends are left out of the list, so the row with the dropped connection compares like
        // the others.
        QCOMPARE(service().actionsWithoutResends(),
                 (QStringList{QStringLiteral("bootstrap"), QStringLiteral("session")}));
        // Index 0 is the bootstrap request and index 1 the session request, the one that has to
        // carry the stored token.
        QCOMPARE(service().loopback.requests()[1].header("Authorization"), QByteArray("Bearer stored-token"));
        QCOMPARE(bool(client->session()), signedIn);
        if (signedIn)
            QCOMPARE(client->session()->token, std::optional<QString>(QStringLiteral("stored-token")));
        QCOMPARE(client->approvalPending(), approval);
        QCOMPARE(client->registrationAvailable(), registration);
        QCOMPARE(bool(env->storedToken()), tokenStored);
        // Bootstrap restores the session but does not request the catalog, so there are no
        // products even in the active row.
        QVERIFY(client->products().isEmpty());
        // A service or connection failure is both thrown and kept as the error message, and the
        // two texts have to agree.
        if (code.isEmpty())
            QVERIFY(!client->errorMessage());
        else
            QCOMPARE(client->errorMessage(), std::optional<QString>(error->message));

        if (code == QStringLiteral("OFFLINE")) {
            // The stored token is still held for the next attempt.
            service().answer(QStringLiteral("session"), success(sessionData("active", std::nullopt)));
            awaitTask(client->refreshSession());
            QCOMPARE(service().loopback.requests().last().header("Authorization"), QByteArray("Bearer stored-token"));
        }
    }

    // A second bootstrap refreshes with the token already held, here token-1. It requests no
    // catalog, so the one product from signIn has to survive the session being adopted again.
    void bootstrapWhileSignedInReadoptsAndKeepsTheCatalog() {
        signIn();
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(false)));
        service().answer(QStringLiteral("session"), success(sessionData("active", std::nullopt)));
        awaitTask(client->bootstrap(LauncherLanguage::russian));
        QCOMPARE(service().actions(), (QStringList{QStringLiteral("bootstrap"), QStringLiteral("session")}));
        QCOMPARE(service().loopback.requests()[1].header("Authorization"), QByteArray("Bearer token-1"));
        QVERIFY(client->session());
        QCOMPARE(client->products().size(), 1);
    }

    // A session answer need not repeat the token. The client then keeps the one it holds, and does
    // not touch the keychain for it.
    void sessionAnswerWithoutTokenKeepsTheHeldToken() {
        signIn();
        int writes = 0;
        const auto write = client->sessionTokens.write;
        // Counts the writes and still passes them on. Comparing the stored token alone could not
        // tell a skipped write from one that stores the same bytes again.
        client->sessionTokens.write = [&](const QByteArray& bytes) {
            ++writes;
            write(bytes);
        };
        service().answer(QStringLiteral("session"), success(sessionData("active", std::nullopt)));
        awaitTask(client->refreshSession());
        QCOMPARE(client->session()->token, std::optional<QString>(QStringLiteral("token-1")));
        QCOMPARE(writes, 0);

        service().answer(QStringLiteral("session"), success(sessionData("active", "")));
        awaitTask(client->refreshSession());
        QCOMPARE(client->session()->token, std::optional<QString>(QStringLiteral("token-1")));
        QCOMPARE(writes, 0);
        QCOMPARE(env->storedToken(), std::optional<QByteArray>("token-1"));
    }

    // The raw literals keep the backslashes, so the escapes are decoded by the client's JSON
    // parser and not by the compiler. The rows mark the limits: U+001F is refused but the space,
    // U+0020, is accepted; DEL, U+007F, is refused but U+0080 is accepted.
    void adoptsOnlyTokensThatFitAHeader_data() {
        QTest::addColumn<QByteArray>("token"); // as written in the answer's JSON
        QTest::addColumn<bool>("adopted");
        QTest::newRow("line break") << QByteArray(R"(tok\r\nX-Injected: yes)") << false;
        QTest::newRow("NUL inside") << QByteArray(R"(tok\u0000x)") << false;
        QTest::newRow("tab") << QByteArray(R"(tok\tx)") << false;
        QTest::newRow("unit separator") << QByteArray(R"(tok\u001fx)") << false;
        QTest::newRow("DEL") << QByteArray(R"(tok\u007f)") << false;
        QTest::newRow("space and non-ASCII") << QByteArray(R"(tok en\u00e9 \u0080)") << true;
    }
    void adoptsOnlyTokensThatFitAHeader() {
        QFETCH(QByteArray, token);
        QFETCH(bool, adopted);
        service().answer(QStringLiteral("login"), success(sessionData("active", token)));
        // Only an adopted token leads to a catalog request during the login; the refused rows end
        // before it.
        service().answer(QStringLiteral("catalog"), success(catalogData({})));
        const std::optional<LicenseAPIError> error = failureOf(client->login(email, password));
        if (adopted) {
            // codeOf gives "none" when there was no error, so a failed comparison shows the
            // unexpected code.
            QCOMPARE(codeOf(error), QStringLiteral("none"));
            // The keychain holds the token as UTF-8 bytes, so the é of the accepted row is stored
            // as two bytes.
            QCOMPARE(env->storedToken(), std::optional<QByteArray>(client->session()->token->toUtf8()));
            return;
        }
        // A token that does not fit makes the whole answer invalid. No session starts without it,
        // nothing is stored, and the catalog is not requested.
        QVERIFY(error);
        QCOMPARE(error->code, QStringLiteral("SERVER_RESPONSE"));
        QCOMPARE(error->message, QStringLiteral("The server returned an invalid response."));
        QVERIFY(!client->session());
        QVERIFY(!env->storedToken());
        QCOMPARE(service().actions(), QStringList{QStringLiteral("login")});
        // Nothing was taken: the next authenticated request has no token to send.
        QCOMPARE(codeOf(failureOf(client->loadCatalog())), QStringLiteral("UNAUTHORIZED"));
    }

    void tokenReadFailureFailsTheBootstrap() {
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(false)));
        awaitTask(client->bootstrap(LauncherLanguage::english)); // the device key exists from here on
        // Stored only after the first bootstrap, which would otherwise find the token and send a
        // session request.
        storeToken("stored-token");
        // From here each keychain read fails. Had the first bootstrap not run, the device key
        // would be the first read to fail, and the test would not reach the token.
        env->keychain.copyStatus = Keychain::statusInteractionNotAllowed;
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true, true)));
        const std::optional<LicenseAPIError> error = failureOf(client->bootstrap(LauncherLanguage::english));
        QVERIFY(error);
        QCOMPARE(error->code, QStringLiteral("KEYCHAIN"));
        QVERIFY(error->message.endsWith(QLatin1String("(-25308)")));
        // The first bootstrap left this flag false, so the new answer's flags were published
        // before the token read failed.
        QVERIFY(client->registrationAvailable());
        QVERIFY(client->approvalPending());
        // A keychain failure is only thrown; unlike a service failure it leaves no error message
        // behind.
        QVERIFY(!client->errorMessage());
        QCOMPARE(service().actions(), (QStringList{QStringLiteral("bootstrap"), QStringLiteral("bootstrap")}));
        // A token that cannot be read right now is not an unusable one, so it must not be deleted.
        QCOMPARE(env->storedToken(), std::optional<QByteArray>("stored-token"));
    }

    // The registered value is false in each row, so the end of the offer cannot come from the
    // answer saying that the account was registered. The last row adds a failure that comes after
    // the answer has arrived.
    void registrationEndsTheOfferWhateverTheAnswer_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("tokenWriteFails");
        QTest::newRow("pending") << QByteArray("pending") << false << false;
        QTest::newRow("active, not registered") << QByteArray("active") << false << false;
        QTest::newRow("another status, not registered") << QByteArray("trial") << false << false;
        QTest::newRow("active, the token cannot be stored") << QByteArray("active") << false << true;
    }
    void registrationEndsTheOfferWhateverTheAnswer() {
        QFETCH(QByteArray, status);
        QFETCH(bool, registered);
        QFETCH(bool, tokenWriteFails);
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true)));
        awaitTask(client->bootstrap(LauncherLanguage::english)); // the device key exists from here on
        QVERIFY(client->registrationAvailable());
        // No token is stored yet, so its first write ends in an add, and that is the step made to
        // fail. Set any earlier, this status would also stop the device key from being created.
        if (tokenWriteFails)
            env->keychain.addStatus = Keychain::statusInteractionNotAllowed;
        service().answer(QStringLiteral("register"), success(sessionData(status, "token-7", registered)));
        service().answer(QStringLiteral("catalog"), success(catalogData({})));
        // Collects the signals in the order they arrive, because the final flag alone would not
        // show whether the offer ended before the session was published.
        QStringList published;
        connect(client.get(), &LicenseClient::registrationAvailableChanged, this,
                [&](bool value) { published << QStringLiteral("registration=%1").arg(value); });
        connect(client.get(), &LicenseClient::sessionChanged, this, [&] { published << QStringLiteral("session"); });
        const std::optional<LicenseAPIError> error =
            failureOf(client->register_(QStringLiteral("Ada"), email, password, LauncherLanguage::english));
        QCOMPARE(codeOf(error), tokenWriteFails ? QStringLiteral("KEYCHAIN") : QStringLiteral("none"));
        QVERIFY(!client->registrationAvailable());
        // The offer ends before the answer is looked at.
        QVERIFY(!published.isEmpty());
        // The bool is formatted as a number, so false reads as 0. Calling first() needs a
        // non-empty list, which the check above ensures.
        QCOMPARE(published.first(), QStringLiteral("registration=0"));
    }

    // Covers a request made without a session's token, one that refreshes the session and one that
    // ends it, since each would change the stored token if its answer were still handled.
    void destroyingTheClientEndsItsRequests_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("login") << QStringLiteral("login");
        QTest::newRow("refresh") << QStringLiteral("session");
        QTest::newRow("logout") << QStringLiteral("logout");
    }
    void destroyingTheClientEndsItsRequests() {
        QFETCH(QString, operation);
        signIn();
        Response stalling = Response::json(success(sessionData("active", "token-8")));
        // The service stops partway through the answer, so the request is under way but cannot
        // finish. The token-8 inside would show up in the keychain if the answer were used after
        // all.
        stalling.stallAfter = 10;
        service().answer(operation, stalling);
        // Connected before the operation starts, so that the signal cannot be missed.
        QSignalSpy stalled(&service().loopback, &LoopbackService::stalled);

        std::optional<std::exception_ptr> end;
        // A QCoro task starts at once and runs to its first suspension, so the request is on its
        // way when this returns. The task is kept in a variable while the test waits.
        QCoro::Task<> running = recordEnd(operation == QStringLiteral("login")     ? client->login(email, password)
                                          : operation == QStringLiteral("session") ? client->refreshSession()
                                                                                   : client->logout(),
                                          end);
        QVERIFY(stalled.wait());
        // No value yet: the operation is suspended in its request, so whatever ends it next is the
        // destruction of the client.
        QVERIFY(!end);
        client.reset();

        // Checked straight after the reset, with no event loop in between: the destructor itself
        // has to resume the waiting caller.
        QVERIFY2(end, "the caller was left suspended");
        // A null pointer would mean that the operation claimed success although its answer never
        // arrived.
        QVERIFY(*end);
        // An exception pointer can be inspected only by rethrowing it. An exception of another
        // type leaves the test function uncaught and does not pass.
        try {
            std::rethrow_exception(*end);
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain, PlatformError::Domain::Cancelled);
        }
        // Going away tells the service nothing more and keeps the stored session.
        QCOMPARE(env->storedToken(), std::optional<QByteArray>("token-1"));
        QCOMPARE(service().actionsWithoutResends(), QStringList{operation});
    }

    // The service accepts the password, yet the client turns the pending status into an error and
    // ignores token-9. The bootstrap offers registration first, so that the later false shows the
    // pending answer withdrawing it.
    void loginAnsweredPendingIsNotAdopted() {
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true)));
        awaitTask(client->bootstrap(LauncherLanguage::english));
        service().answer(QStringLiteral("login"), success(sessionData("pending", "token-9")));
        const std::optional<LicenseAPIError> error = failureOf(client->login(email, password));
        QVERIFY(error);
        QCOMPARE(error->code, QStringLiteral("ACCOUNT_PENDING"));
        QCOMPARE(error->message, pendingMessage);
        QCOMPARE(service().actions(), (QStringList{QStringLiteral("bootstrap"), QStringLiteral("login")}));
        QVERIFY(!client->session());
        QVERIFY(client->approvalPending());
        QVERIFY(!client->registrationAvailable());
        QVERIFY(!client->errorMessage());
        QVERIFY(!env->storedToken());
    }

    // For a registration, pending is the normal outcome: unlike the login above it ends without an
    // error, though the token is ignored in the same way.
    void registerAnsweredPendingEndsSignedOut() {
        service().answer(QStringLiteral("register"), success(sessionData("pending", "token-9", false)));
        awaitTask(client->register_(QStringLiteral("Ada"), email, password, LauncherLanguage::georgian));
        QCOMPARE(service().actions(), QStringList{QStringLiteral("register")});
        // Compares the exact bytes: keys in alphabetical order, no spaces, the slash in the device
        // name not escaped, and "ka" for Georgian. A new field in the request changes this
        // literal.
        QCOMPARE(service().loopback.requests().first().body,
                 QByteArray(R"({"action":"register","architecture":"x86_64","device_name":"Studio/Lab",)"
                            R"("email":"ada@quorvessa.example","language":"ka","name":"Ada",)"
                            R"("password":"correct horse battery"})"));
        QVERIFY(!client->session());
        QVERIFY(client->approvalPending());
        QVERIFY(!client->registrationAvailable());
        QVERIFY(!env->storedToken());
    }

    void registerAnsweredActiveSignsInAndLoadsTheCatalog() {
        // Both flags start as true, so the two checks after the registration show that the active
        // answer cleared them.
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true, true)));
        awaitTask(client->bootstrap(LauncherLanguage::english));
        service().answer(QStringLiteral("register"), success(sessionData("active", "token-2", true)));
        service().answer(QStringLiteral("catalog"), success(catalogData({"one", "two"})));
        awaitTask(client->register_(QStringLiteral("Ada"), email, password, LauncherLanguage::english));
        QVERIFY(!client->registrationAvailable());
        QVERIFY(!client->approvalPending());
        QCOMPARE(env->storedToken(), std::optional<QByteArray>("token-2"));
        QCOMPARE(client->session()->token, std::optional<QString>(QStringLiteral("token-2")));
        QCOMPARE(client->products().size(), 2);
        QCOMPARE(client->products()[1].id, QStringLiteral("two"));
        // The last request is the catalog, which has to go out with the token just received.
        QCOMPARE(service().loopback.requests().last().header("Authorization"), QByteArray("Bearer token-2"));
    }

    // The status is compared with its case: "Active" is not "active", so the session is adopted
    // but neither flag changes. The registered value of false gives no other reason to withdraw
    // the offer.
    void otherStatusesLeaveTheApprovalFlag() {
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true, true)));
        awaitTask(client->bootstrap(LauncherLanguage::english));
        service().answer(QStringLiteral("login"), success(sessionData("Active", "token-3", false)));
        service().answer(QStringLiteral("catalog"), success(catalogData({})));
        awaitTask(client->login(email, password));
        QCOMPARE(client->session()->license.status, QStringLiteral("Active"));
        QVERIFY(client->approvalPending());
        QVERIFY(client->registrationAvailable());
    }

    void failedTokenWriteLeavesTheSessionAlone() {
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true)));
        awaitTask(client->bootstrap(LauncherLanguage::english)); // the device key exists from here on
        // Writing tries an update before an add, even when no item exists, so a refused update is
        // enough to stop the first token from being stored.
        env->keychain.updateStatus = Keychain::statusInteractionNotAllowed;
        service().answer(QStringLiteral("login"), success(sessionData("active", "token-4")));
        const std::optional<LicenseAPIError> error = failureOf(client->login(email, password));
        QVERIFY(error);
        QCOMPARE(error->code, QStringLiteral("KEYCHAIN"));
        // The token is stored before the session is published, so a failed write leaves the client
        // signed out, with no catalog request and the registration offer intact.
        QVERIFY(!client->session());
        QVERIFY(!client->errorMessage());
        QCOMPARE(service().actions(), (QStringList{QStringLiteral("bootstrap"), QStringLiteral("login")}));
        QVERIFY(client->registrationAvailable());
        // No token is held either.
        QCOMPARE(codeOf(failureOf(client->loadCatalog())), QStringLiteral("UNAUTHORIZED"));
    }

    void logoutWithoutTokenSendsNothing() {
        service().answer(QStringLiteral("bootstrap"), failure("MAINTENANCE", "Back soon."));
        // The returned error is ignored on purpose; the failed bootstrap only serves to leave an
        // error message that logout has to clear.
        failureOf(client->bootstrap(LauncherLanguage::english));
        QVERIFY(client->errorMessage());
        service().loopback.clearRequests();
        awaitTask(client->logout());
        QVERIFY(service().loopback.requests().isEmpty());
        QVERIFY(!client->session());
        QVERIFY(!client->errorMessage());
    }

    // The online column is false only for the dropped connection. An error from the service still
    // proves that it was reached, so those rows expect true.
    void logoutEndsNormallyWhateverTheServiceSays_data() {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("keychainLocked");
        QTest::newRow("signed out") << Response::json(R"({"ok":true,"data":{}})") << true << false;
        // Logout needs nothing from the answer, so null in place of the data object has to be
        // accepted too.
        QTest::newRow("no data") << Response::json(R"({"ok":true,"data":null})") << true << false;
        QTest::newRow("offline") << Response::drop() << false << false;
        QTest::newRow("service error") << Response::json(failure("SESSION_REVOKED", "Gone."), 401) << true << false;
        QTest::newRow("signed out, keychain locked") << Response::json(R"({"ok":true,"data":{}})") << true << true;
        QTest::newRow("service error, keychain locked")
            << Response::json(failure("SESSION_REVOKED", "Gone."), 401) << true << true;
    }
    // Signing out locally must not depend on the service or the keychain: in each row the session
    // and products are gone, and neither an exception nor an error message remains.
    void logoutEndsNormallyWhateverTheServiceSays() {
        QFETCH(Response, answer);
        QFETCH(bool, online);
        QFETCH(bool, keychainLocked);
        signIn();
        service().answer(QStringLiteral("logout"), answer);
        if (keychainLocked)
            env->keychain.removeStatus = Keychain::statusInteractionNotAllowed;
        awaitTask(client->logout());
        QCOMPARE(service().actionsWithoutResends(), QStringList{QStringLiteral("logout")});
        // The token has to be sent before it is forgotten, or the service could not tell which
        // session to end.
        QCOMPARE(service().loopback.requests().first().header("Authorization"), QByteArray("Bearer token-1"));
        QVERIFY(!client->session());
        QVERIFY(client->products().isEmpty());
        // A token the locked keychain keeps is refused by the service at the next start.
        QCOMPARE(env->storedToken(), keychainLocked ? std::optional<QByteArray>("token-1") : std::nullopt);
        QVERIFY(!client->errorMessage());
        QCOMPARE(client->onlineVerified(), online);
        // The busy state has to end on the failing paths as well.
        QVERIFY(!client->busy());
    }

    void busyFollowsEachRequestOfASignIn() {
        service().answer(QStringLiteral("login"), success(sessionData("active", "token-1")));
        service().answer(QStringLiteral("catalog"), success(catalogData({"quor-vessa"})));
        QStringList steps;
        connect(client.get(), &LicenseClient::busyChanged, this,
                [&](bool busy) { steps << QStringLiteral("busy=%1").arg(busy); });
        connect(client.get(), &LicenseClient::sessionChanged, this, [&] { steps << QStringLiteral("session"); });
        connect(client.get(), &LicenseClient::productsChanged, this, [&] { steps << QStringLiteral("products"); });
        awaitTask(client->login(email, password));
        // Login is two requests, and busy drops between them. The session is published after the
        // first and before the catalog is requested, so an observer cannot take the first busy=0
        // for the end of the sign-in.
        QCOMPARE(steps, (QStringList{"busy=1", "busy=0", "session", "busy=1", "busy=0", "products"}));
    }

    // The login itself succeeds in both rows, and only the catalog request after it fails. Being
    // offline leaves the new session valid, while SESSION_EXPIRED ends it although it has just
    // begun.
    void catalogFailureAfterSignIn_data() {
        QTest::addColumn<Response>("catalog");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("offline") << Response::drop() << QStringLiteral("OFFLINE") << true;
        QTest::newRow("SESSION_EXPIRED") << Response::json(failure("SESSION_EXPIRED", "Expired."), 401)
                                         << QStringLiteral("SESSION_EXPIRED") << false;
    }
    void catalogFailureAfterSignIn() {
        QFETCH(Response, catalog);
        QFETCH(QString, code);
        QFETCH(bool, signedIn);
        // Signing in first gives the client token-1 and one product, so the test can tell what the
        // second login replaced.
        signIn();
        service().answer(QStringLiteral("login"), success(sessionData("active", "token-5")));
        service().answer(QStringLiteral("catalog"), catalog);
        const std::optional<LicenseAPIError> error = failureOf(client->login(email, password));
        QVERIFY(error);
        QCOMPARE(error->code, code);
        QCOMPARE(bool(client->session()), signedIn);
        QCOMPARE(bool(env->storedToken()), signedIn);
        // Offline, the product from the first sign-in stays, because no new catalog replaced it;
        // when the session ends, the list is emptied.
        QCOMPARE(client->products().size(), signedIn ? 1 : 0);
        if (signedIn)
            QCOMPARE(env->storedToken(), std::optional<QByteArray>("token-5"));
    }

    // A refused login says nothing about the session already held, so SESSION_EXPIRED leaves that
    // one alone. ACCOUNT_PENDING is the exception and ends it even on login. The codes are matched
    // with their case, so session_expired is an ordinary error.
    void invalidSessionCodesEndOnlyAuthenticatedSessions_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("SESSION_EXPIRED on login") << QStringLiteral("login") << QByteArray("SESSION_EXPIRED") << true;
        QTest::newRow("SESSION_EXPIRED on session")
            << QStringLiteral("session") << QByteArray("SESSION_EXPIRED") << false;
        QTest::newRow("lower case on session") << QStringLiteral("session") << QByteArray("session_expired") << true;
        QTest::newRow("ACCOUNT_PENDING on login") << QStringLiteral("login") << QByteArray("ACCOUNT_PENDING") << false;
        QTest::newRow("UNAUTHORIZED on catalog") << QStringLiteral("catalog") << QByteArray("UNAUTHORIZED") << false;
        // Each of these codes on an authenticated request has to end the session, so a code
        // dropped from the client's list fails under its own row name.
        for (const char* code : {"UNAUTHORIZED", "UNAUTHENTICATED", "SESSION_EXPIRED", "SESSION_INVALID",
                                 "INVALID_SESSION", "SESSION_REVOKED", "ACCOUNT_PENDING"})
            QTest::addRow("%s ends the session", code) << QStringLiteral("session") << QByteArray(code) << false;
    }
    void invalidSessionCodesEndOnlyAuthenticatedSessions() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, code);
        QFETCH(bool, signedIn);
        signIn();
        service().answer(operation, failure(code, "Refused."));
        std::optional<LicenseAPIError> error;
        if (operation == QStringLiteral("login"))
            error = failureOf(client->login(email, password));
        else if (operation == QStringLiteral("session"))
            error = failureOf(client->refreshSession());
        else
            error = failureOf(client->loadCatalog());
        QVERIFY(error);
        QCOMPARE(error->code, QString::fromUtf8(code));
        QCOMPARE(error->message, QStringLiteral("Refused."));
        // Session and stored token have to go together; a token left behind would be tried again
        // at the next bootstrap.
        QCOMPARE(bool(client->session()), signedIn);
        QCOMPARE(bool(env->storedToken()), signedIn);
        // Of all these codes only ACCOUNT_PENDING also raises the approval flag.
        QCOMPARE(client->approvalPending(), code == "ACCOUNT_PENDING");
    }

    void clearErrorForgetsTheMessage() {
        service().answer(QStringLiteral("bootstrap"), failure("MAINTENANCE", "Back soon."));
        failureOf(client->bootstrap(LauncherLanguage::english));
        QCOMPARE(client->errorMessage(), std::optional<QString>(QStringLiteral("Back soon.")));
        QSignalSpy willChange(client.get(), &LicenseClient::objectWillChange);
        client->clearError();
        QVERIFY(!client->errorMessage());
        client->clearError();
        // The second call had nothing left to clear and still announced a change, so the count is
        // 2 and not 1.
        QCOMPARE(willChange.size(), 2);
    }
};

// Provides an event loop, which the requests and waits need, without requiring a display.
QTEST_GUILESS_MAIN(TestLicenseClientAccount)
#include "TestLicenseClientAccount.moc"
