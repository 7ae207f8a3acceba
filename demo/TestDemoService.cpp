/*
 * Runs DemoService against the launcher's own LicenseClient over the loopback connection, and
 * builds a complete DemoImage to run its executable. Approvals go through the control helper, as a
 * script would send them, and replay resends recorded requests without the client, to reach the
 * checks on signature and nonce. The keychain, the probe and the state directory are members
 * shared by the tests, so files from one test are still there in the next. Accounts are not, as
 * each test creates its own service.
 */
#include "AwaitTask.h"
#include "DemoImage.h"
#include "DemoService.h"
#include "DeviceIdentity.h"
#include "FixedSystemProbe.h"
#include "InMemoryKeychain.h"
#include "Keychain.h"
#include "LicenseAPIError.h"
#include "LicenseClient.h"
#include "MachOArchitectures.h"
#include "ProductInstaller.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The code the operation failed with, or "none".
template <typename T> QString failureCode(QCoro::Task<T> task) {
    // Only LicenseAPIError becomes a code; another exception leaves the helper and is not mistaken
    // for a refusal.
    try {
        awaitTask(std::move(task));
    } catch (const LicenseAPIError& error) {
        return error.code;
    }
    return QStringLiteral("none");
}

DemoImage fakeImage() {
    DemoImage image;
    // The file need not exist: the service takes its name for the download path and opens nothing
    // until a download is asked for, which these tests never do.
    image.path = QStringLiteral("/nonexistent/QuorVessa-1.0.0-x86_64.dmg");
    // Has the length of a SHA-256 in hexadecimal, since one test passes the catalog entry to the
    // installer's validation.
    image.sha256 = QString(64, u'a');
    image.bytes = 4096;
    image.version = QStringLiteral("1.0.0");
    image.architecture = QStringLiteral("x86_64");
    return image;
}

} // namespace

class TestDemoService final : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Both replacements must be in place before a test creates its service or client.
        Keychain::install(&keychain);
        SystemProbe::install(&probe);
        QVERIFY(state.isValid());
    }
    void cleanup() {
        // The probe outlives the test, so the value of the arm64 row would otherwise carry over
        // into later tests.
        probe.arm64.reset();
        SystemProbe::install(nullptr);
        Keychain::install(nullptr);
    }

    // The demo application is a Mach-O header for this machine's processor that the shell runs as a script,
    // without a word about the header it cannot run.
    void demoExecutableRunsQuietlyForItsProcessor_data() {
        QTest::addColumn<int>("arm64");
        QTest::addColumn<QString>("architecture");
        QTest::newRow("x86_64") << 0 << "x86_64";
        QTest::newRow("arm64") << 1 << "arm64";
    }
    void demoExecutableRunsQuietlyForItsProcessor() {
        QFETCH(int, arm64);
        QFETCH(QString, architecture);
        // The x86_64 row leaves the value empty instead of setting it to 0.
        probe.arm64 = arm64 ? std::optional<int>(1) : std::nullopt;
        // Both rows build into the same directory, so the second also shows that build replaces an
        // earlier volume and image.
        const DemoImage image = DemoImage::build(state.path(), QStringLiteral("1.0.0"));
        QCOMPARE(image.architecture, architecture);
        const QString executable = state.filePath(QStringLiteral("volume/Quor Vessa.app/Contents/MacOS/QuorVessa"));
        QCOMPARE(MachOArchitectures::read(executable), QSet<QString>{architecture});

        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With no display the script skips the message window, which would stay open and keep the
        // shell from finishing.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("QUORVESSA_DEMO_MARKER"), state.filePath(QStringLiteral("opened")));
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("/bin/sh"), {executable});
        QVERIFY(shell.waitForStarted(30000));
        // Must be read while the shell runs; QProcess reports 0 once the process has ended.
        const qint64 pid = shell.processId();
        QVERIFY(shell.waitForFinished(30000));
        QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
        QCOMPARE(shell.exitCode(), 0);
        // The exact comparison would catch a complaint from the shell about the header line.
        QCOMPARE(shell.readAllStandardError(), QByteArray("Quor Vessa (demo) is running.\n"));
        QCOMPARE(shell.readAllStandardOutput(), QByteArray());
        QFile marker(state.filePath(QStringLiteral("opened")));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        // The process that the walkthrough ends once it has seen the application open.
        QCOMPARE(marker.readAll().trimmed().toLongLong(), pid);
    }

    void accountIsHeldUntilApprovedThenSignsInAndListsTheProduct() {
        DemoService demo(state.path(), fakeImage(), false);
        LicenseClient client(std::nullopt, nullptr, demo.service().transportOptions());

        awaitTask(client.bootstrap(LauncherLanguage::english));
        QVERIFY(client.registrationAvailable());
        const QString password = QStringLiteral("correct horse battery");
        awaitTask(client.register_(QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"), password,
                                   LauncherLanguage::english));
        // The service answered without a token, so the client holds no session although the
        // registration succeeded.
        QVERIFY(client.approvalPending());
        QVERIFY(!client.session());

        // The same login is tried before and after the approval. The wrong password in between
        // shows that an approved account still needs the right one.
        QCOMPARE(failureCode(client.login(QStringLiteral("ada@example.com"), password)), "ACCOUNT_PENDING");
        QCOMPARE(control("approve ada@example.com"), QByteArray("approved\n"));
        QCOMPARE(failureCode(client.login(QStringLiteral("ada@example.com"), QStringLiteral("wrong password!"))),
                 "INVALID_CREDENTIALS");
        QCOMPARE(failureCode(client.login(QStringLiteral("ada@example.com"), password)), "none");
        QCOMPARE(client.session()->name, "Ada Lovelace");
        QCOMPARE(client.session()->license.status, "active");
        QCOMPARE(client.products().size(), 1);
        // The catalog entry is one the installer accepts for this machine.
        ProductInstaller::validateManifest(client.products().first(), QStringLiteral("full"), "x86_64");

        awaitTask(client.logout());
        QVERIFY(!client.session());
    }

    void revokedTokenNoLongerServes() {
        // With automatic approval the registration itself returns a token, so no login is needed.
        DemoService demo(state.path(), fakeImage(), true);
        LicenseClient client(std::nullopt, nullptr, demo.service().transportOptions());
        awaitTask(client.register_(QStringLiteral("Bo"), QStringLiteral("bo@example.com"),
                                   QStringLiteral("twelve chars!"), LauncherLanguage::english));
        QVERIFY(client.session());
        // Copied now, because the logout below adds another request to the list.
        const LoopbackService::Request catalogRequest = demo.service().requests().last();
        awaitTask(client.logout());

        // The same token, freshly signed by the same device, is refused once revoked.
        QCOMPARE(failureCode(client.loadCatalog()), "UNAUTHORIZED");
        // The nonce is checked before the token is looked up, so the refusal names the nonce and
        // not the ended session.
        const QJsonObject answer = replay(demo, catalogRequest, catalogRequest.body, true);
        QCOMPARE(answer.value("error").toObject().value("code").toString(), "NONCE_REUSED");
    }

    void refusesReplayedTamperedAndUnsignedRequests() {
        DemoService demo(state.path(), fakeImage(), false);
        LicenseClient client(std::nullopt, nullptr, demo.service().transportOptions());
        awaitTask(client.bootstrap(LauncherLanguage::english));
        const LoopbackService::Request signedRequest = demo.service().requests().last();

        // An unchanged copy still has a valid signature and a current timestamp, which leaves the
        // nonce as the reason for refusal.
        QCOMPARE(errorCode(replay(demo, signedRequest, signedRequest.body, true)), "NONCE_REUSED");
        QByteArray tampered = signedRequest.body;
        // The body stays valid JSON, so nothing but the signature can give the change away. Its
        // nonce is used up as well, yet the signature is checked first and decides the code.
        tampered.replace("\"en\"", "\"it\"");
        QCOMPARE(errorCode(replay(demo, signedRequest, tampered, true)), "SIGNATURE_INVALID");
        QCOMPARE(errorCode(replay(demo, signedRequest, signedRequest.body, false)), "SIGNATURE_INVALID");
    }

    void restartedServiceIsFoundAgainWithTheSameAuthority() {
        TransportOptions first;
        quint16 port = 0;
        {
            // The inner scope destroys the first service, which frees its port for the restarted
            // one.
            DemoService demo(state.path(), fakeImage(), false);
            first = demo.service().transportOptions();
            port = demo.service().proxyPort();
        }
        // The client keeps the first service's proxy and authority throughout. It finds nobody at
        // first, then succeeds unchanged, which needs both the same port and the CA kept in the
        // state directory.
        LicenseClient client(std::nullopt, nullptr, first);
        QCOMPARE(failureCode(client.bootstrap(LauncherLanguage::english)), "OFFLINE");
        DemoService restarted(state.path(), fakeImage(), false, port);
        QCOMPARE(failureCode(client.bootstrap(LauncherLanguage::english)), "none");
    }

private:
    static QString errorCode(const QJsonObject& answer) {
        // Missing keys give empty values, so an answer without an error yields an empty string.
        return answer.value("error").toObject().value("code").toString();
    }

    QByteArray control(const QByteArray& command) {
        QLocalSocket socket;
        QByteArray reply;
        // The service lives in this same thread, so the helper has to run an event loop; a
        // blocking wait would keep the service from ever replying.
        QEventLoop loop;
        connect(&socket, &QLocalSocket::connected, &loop, [&] { socket.write(command + '\n'); });
        connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
            reply += socket.readAll();
            if (reply.endsWith('\n'))
                loop.quit();
        });
        connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
        // Ends the wait after ten seconds. The caller then gets whatever arrived, and its
        // comparison fails instead of the test hanging.
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        // Comes after the handlers are connected, as the connection may be made at once.
        socket.connectToServer(DemoService::controlSocketPath(state.path()));
        loop.exec();
        return reply;
    }

    // Sends a recorded request again, with its headers (or without the signature ones) and the given body.
    QJsonObject replay(const DemoService& demo, const LoopbackService::Request& recorded, const QByteArray& body,
                       bool withSignature) {
        QNetworkAccessManager network;
        network.setProxy(*demo.service().transportOptions().proxy);
        QNetworkRequest request(QUrl(QStringLiteral("https://account.quorvessa.example/api/v1/index.php")));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Extends the default authorities for this request alone.
        tls.addCaCertificate(demo.service().caCertificate());
        request.setSslConfiguration(tls);
        for (const auto& [name, value] : recorded.headers) {
            // Header names are compared in lower case because their case carries no meaning.
            // Headers outside these groups, such as the host and length, are left to the network
            // manager to write.
            const bool signatureHeader = name.toLower().startsWith("x-quor-");
            const bool carried = name.toLower() == "authorization" || name.toLower() == "content-type";
            if ((signatureHeader && withSignature) || carried)
                request.setRawHeader(name, value);
        }
        QNetworkReply* reply = network.post(request, body);
        // The reply is a parameter, which the coroutine copies into its own frame, and not a
        // capture, which would live in the lambda object.
        awaitTask([](QNetworkReply* reply) -> QCoro::Task<> { co_await reply; }(reply));
        // Read without looking at the network error, because refusals carry their JSON body with a
        // 4xx status.
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }

    InMemoryKeychain keychain;
    FixedSystemProbe probe;
    QTemporaryDir state;
};

// Supplies an application object and event loop without needing a display.
QTEST_GUILESS_MAIN(TestDemoService)
#include "TestDemoService.moc"
