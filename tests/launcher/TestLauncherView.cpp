/*
 * Drives a LauncherView against a scripted loopback service and checks how it runs actions, words
 * errors, starts up, reacts to language changes and stacks its banners, and also how initials()
 * shortens names. Each test, and each data row, gets a fresh Environment, client and installer,
 * while the test makes the view itself once stored settings, keychain items and canned answers are
 * in place. Several tests hold an action open with a QTimer gate to look at the view in mid-work,
 * then fire the gate and wait until the work ends. Those waits come last because the held
 * coroutine refers to the test's local variables.
 */
#include "DeviceIdentity.h"
#include "Initials.h"
#include "LauncherViewAccess.h"
#include "PlatformError.h"
#include "ProductInstaller.h"
#include "StalledInstallation.h"
#include "client/ClientTestSupport.h"

#include <QAbstractButton>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

using namespace ClientTestSupport;
using Response = LoopbackService::Response;

namespace {

enum class ErrorKind { transport, transportWithCode, apiError, codeInUserInfo, standard, unknown };

// Throws and catches at once, because that gives an exception_ptr holding the real dynamic type,
// as a failed action would deliver it. The code is ignored for transport, standard and unknown;
// unknown ignores the message too.
std::exception_ptr makeError(ErrorKind kind, const QString& code, const QString& message) {
    try {
        switch (kind) {
        case ErrorKind::transport:
            throw PlatformError::urlLoading(99, message);
        case ErrorKind::transportWithCode:
            // Differs from codeInUserInfo in its domain, so a pair of rows with the same code can
            // show that the domain is judged first.
            throw PlatformError(PlatformError::Domain::UrlLoading, 99, message, {{QStringLiteral("code"), code}});
        case ErrorKind::apiError:
            throw LicenseAPIError(code, message);
        case ErrorKind::codeInUserInfo:
            throw PlatformError(PlatformError::Domain::File, 5, message, {{QStringLiteral("code"), code}});
        case ErrorKind::standard:
            throw std::runtime_error(message.toStdString());
        case ErrorKind::unknown:
            throw 7;
        }
    } catch (...) {
        return std::current_exception();
    }
    // Reached only for a value outside the enumerators; the result is then an empty pointer.
    return {};
}

QString text(Copy key, LauncherLanguage language) {
    return LauncherCopy::text(key, language);
}

} // namespace

// Lets ErrorKind travel through a QTest data column and QFETCH. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ErrorKind)

class TestLauncherView : public QObject {
    Q_OBJECT

    std::unique_ptr<Environment> env;
    std::unique_ptr<LicenseClient> client;
    std::unique_ptr<ProductInstaller> installer;
    // Null until the test calls makeView(); access() dereferences it, so no test may use access()
    // earlier.
    std::unique_ptr<LauncherView> view;

    ScriptedService& service() { return env->service; }
    LauncherViewAccess access() { return {*view}; }

    // Writes the code unchecked, so a test can store one the launcher does not know, such as "de".
    // Tests call it before makeView().
    void storeLanguage(const QString& code) {
        QSettings(QStringLiteral("Quor Vessa"), QStringLiteral("Launcher")).setValue(LauncherView::languageKey, code);
    }
    void makeView() { view = std::make_unique<LauncherView>(*client, *installer); }

    // An action that waits until the gate fires, counting the times it ran.
    LauncherViewAccess::Action gatedAction(QTimer& gate, int& runs) {
        // Both captures are references, so gate and runs must outlive the coroutine. The captures
        // live in the closure and not in the coroutine frame, so the closure has to stay alive
        // until the action ends too.
        return [&gate, &runs]() -> QCoro::Task<> {
            // Counted before the first wait. A QCoro task starts running when called, so the count
            // is already right when the call returns.
            ++runs;
            co_await qCoro(&gate, &QTimer::timeout);
        };
    }

    // An installation whose download stops after a few bytes and waits.
    void startStalledInstallation() { ::startStalledInstallation(service(), *installer); }

private slots:
    // init() clears the launcher's settings, so these checks must first prove that they lie under
    // the temporary directory. A failure here makes QtTest skip the test functions, and nothing is
    // cleared.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(privateUserSettings);
        QVERIFY(QSettings(QStringLiteral("Quor Vessa"), QStringLiteral("Launcher"))
                    .fileName()
                    .startsWith(QDir::tempPath()));
    }

    // Runs before every test function and every data row, so a language stored by one row cannot
    // reach the next. The environment comes first because the client and the installer are both
    // built from it.
    void init() {
        QSettings(QStringLiteral("Quor Vessa"), QStringLiteral("Launcher")).clear();
        env = std::make_unique<Environment>();
        client = env->client();
        installer = std::make_unique<ProductInstaller>(nullptr, service().loopback.transportOptions());
    }
    // Tears down in reverse order of creation: the view was given the client and installer, and
    // those were built from the environment. QtTest calls this after a failed check as well.
    void cleanup() {
        view.reset();
        installer.reset();
        client.reset();
        env.reset();
    }

    void performRefusesWhileAnythingWorks_data() {
        QTest::addColumn<QString>("busy");
        QTest::newRow("view working") << QStringLiteral("working");
        QTest::newRow("client busy") << QStringLiteral("client");
        QTest::newRow("installer busy") << QStringLiteral("installer");
    }
    // Makes one of the three parties busy, offers a second action and expects it to be dropped
    // with no trace.
    void performRefusesWhileAnythingWorks() {
        QFETCH(QString, busy);
        makeView();
        QTimer gate;
        gate.setSingleShot(true);
        int firstRuns = 0;
        if (busy == QLatin1String("working")) {
            access().perform(gatedAction(gate, firstRuns));
            QVERIFY(access().working());
        } else if (busy == QLatin1String("installer")) {
            startStalledInstallation();
            QVERIFY(installer->busy());
        } else {
            // The delayed answer keeps the client busy long enough for the check below to see it.
            Response slow = Response::json(success(bootstrapData(true)));
            slow.delayMs = 300;
            service().answer(QStringLiteral("bootstrap"), slow);
            // The client is passed as a parameter because the closure is a temporary that dies at
            // the end of this statement. The parameter is kept in the coroutine frame, whereas a
            // capture would dangle after the first wait.
            [](LicenseClient& c) -> QCoro::Task<> { co_await c.bootstrap(LauncherLanguage::english); }(*client);
            QVERIFY(client->busy());
        }
        // Set after the first action has started, since an accepted perform() clears the error
        // text. If "old" is still there later, the second call was refused before it touched
        // anything.
        access().setErrorText(QStringLiteral("old"));

        int secondRuns = 0;
        // Never started, so an action accepted by mistake would keep the view working and make the
        // final wait time out.
        QTimer secondGate;
        access().perform(gatedAction(secondGate, secondRuns));
        QCOMPARE(secondRuns, 0);
        QCOMPARE(access().errorText(), std::optional<QString>(QStringLiteral("old")));
        // True only in the "working" row: a busy client or installer blocks the runner without
        // setting the view's own flag.
        QCOMPARE(access().working(), busy == QLatin1String("working"));

        // One release serves the three rows: the timer ends the gated action, and closing the
        // connections ends a stalled transfer. In the other two rows nothing waits on the gate.
        gate.start(0);
        service().loopback.closeConnections();
        QTRY_VERIFY_WITH_TIMEOUT(!access().working() && !client->busy() && !installer->busy(), 30000);
        // Checked again once all is idle, because a refused action must be dropped and not queued
        // for later.
        QCOMPARE(secondRuns, 0);
    }

    void performShowsTheFailureAndClearsWorking() {
        makeView();
        access().setErrorText(QStringLiteral("old"));
        // The short sleep makes the action suspend, so perform() returns while it is unfinished
        // and the next two checks can see the flag set and the old error gone.
        access().perform([]() -> QCoro::Task<> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            throw LicenseAPIError(QStringLiteral("SOMETHING"), QStringLiteral("It broke."));
        });
        QVERIFY(access().working());
        QCOMPARE(access().errorText(), std::nullopt);
        QTRY_VERIFY(!access().working());
        // The code has no text of its own and the language is English, so the exception's message
        // is shown as it is.
        QCOMPARE(access().errorText(), std::optional<QString>(QStringLiteral("It broke.")));
        // A failure thrown before the action first waits is caught the same way.
        access().perform([]() -> QCoro::Task<> {
            throw 42;
            // Never reached, but it makes the lambda a coroutine. Without it the throw would leave
            // an ordinary function call instead of being stored in the task.
            co_return;
        });
        // No wait is needed, as the action has already ended inside perform().
        QVERIFY(!access().working());
        QCOMPARE(access().errorText(), std::optional<QString>(text(Copy::genericError, LauncherLanguage::english)));
    }

    // The rows fix the order of the rules: a transport error wins over any code, then a mapped
    // code gives its text, then English shows the error's own message and other languages show the
    // generic text.
    void showErrorPicksTheFirstRuleThatApplies_data() {
        QTest::addColumn<QString>("language"); // as stored
        QTest::addColumn<ErrorKind>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        const auto en = LauncherLanguage::english;
        const QString message = QStringLiteral("Service says no.");
        for (const LauncherLanguage language : LauncherLanguage::allCases())
            QTest::addRow("transport error, %s", qPrintable(language.rawValue()))
                << language.rawValue() << ErrorKind::transport << QStringLiteral("INVALID_CREDENTIALS")
                << text(Copy::networkError, language);
        QTest::newRow("mapped code") << "ru" << ErrorKind::apiError << "RATE_LIMITED"
                                     << text(Copy::rateLimitError, LauncherLanguage::russian);
        // Code matching ignores case.
        QTest::newRow("mapped code in lower case")
            << "en" << ErrorKind::apiError << "offline" << text(Copy::networkError, en);
        QTest::newRow("code in user info")
            << "it" << ErrorKind::codeInUserInfo << "KEYCHAIN" << text(Copy::keychainError, LauncherLanguage::italian);
        QTest::newRow("code in user info, English")
            << "en" << ErrorKind::codeInUserInfo << "KEYCHAIN" << text(Copy::keychainError, en);
        // The same code gives the keychain text in the row above, where the domain is File; here
        // the transport rule comes first.
        QTest::newRow("transport error with a code in user info")
            << "en" << ErrorKind::transportWithCode << "KEYCHAIN" << text(Copy::networkError, en);
        QTest::newRow("unmapped code in user info, English") << "en" << ErrorKind::codeInUserInfo << "NOPE" << message;
        QTest::newRow("unmapped code, English") << "en" << ErrorKind::apiError << "INSTALL_CONFLICT" << message;
        QTest::newRow("unmapped code, Georgian") << "ka" << ErrorKind::apiError << "INSTALL_CONFLICT"
                                                 << text(Copy::genericError, LauncherLanguage::georgian);
        // An unknown language counts as English, so the service's message appears and not the
        // generic text.
        QTest::newRow("unmapped code, unknown stored language")
            << "de" << ErrorKind::apiError << "INSTALL_CONFLICT" << message;
        // The whole string has to match. A comparison that stopped at the NUL would see "OFFLINE"
        // and give the network text.
        QTest::newRow("code with NUL inside is not mapped")
            << "en" << ErrorKind::apiError << QStringLiteral("OFFLINE") + QChar(u'\0') << message;
        QTest::newRow("other exception, English") << "en" << ErrorKind::standard << "" << message;
        QTest::newRow("other exception, Italian")
            << "it" << ErrorKind::standard << "" << text(Copy::genericError, LauncherLanguage::italian);
        // A thrown int carries no message, so even English falls back to the generic text.
        QTest::newRow("not an exception, English") << "en" << ErrorKind::unknown << "" << text(Copy::genericError, en);
    }
    void showErrorPicksTheFirstRuleThatApplies() {
        QFETCH(QString, language);
        QFETCH(ErrorKind, kind);
        QFETCH(QString, code);
        QFETCH(QString, expected);
        storeLanguage(language);
        makeView();
        // The message must stay equal to the one in the data function, because the unmapped
        // English rows expect it back unchanged.
        QCOMPARE(access().bannerText(makeError(kind, code, QStringLiteral("Service says no."))), expected);
    }

    void startupWithoutServiceShowsTheNetworkBannerAndSignIn() {
        // Done before the view exists, so its very first request already fails.
        service().loopback.stopListening();
        makeView();
        QCOMPARE(access().shownContent(), QStringList{QStringLiteral("startup")});
        // Showing the view is what starts the bootstrap; until then it stays on the startup
        // content checked above.
        view->show();
        QTRY_VERIFY(access().startupComplete());
        QVERIFY(!access().working());
        QCOMPARE(access().errorText(), std::optional<QString>(text(Copy::networkError, LauncherLanguage::english)));
        access().settle();
        QCOMPARE(access().shownContent(),
                 (QStringList{QStringLiteral("errorBanner"), QStringLiteral("authentication")}));
    }

    void startupRestoresTheSessionAndLoadsTheCatalog() {
        // The stored token is what makes the bootstrap go on to ask for the session and the
        // catalog.
        env->keychain.setItem(ServiceSettings::keychainService, SessionTokenStore::account, {"token-1", {}, {}});
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true)));
        service().answer(QStringLiteral("session"), success(sessionData("active", std::nullopt)));
        service().answer(QStringLiteral("catalog"), success(catalogData({"quor-vessa"})));
        makeView();
        view->show();
        QTRY_VERIFY(access().startupComplete());
        // Compares order as well as content: the catalog may be asked for only after the session.
        QCOMPARE(service().actionsWithoutResends(),
                 (QStringList{QStringLiteral("bootstrap"), QStringLiteral("session"), QStringLiteral("catalog")}));
        QCOMPARE(client->products().size(), 1);
        QCOMPARE(access().errorText(), std::nullopt);
        access().settle();
        QCOMPARE(access().shownContent(), QStringList{QStringLiteral("library")});
    }

    void bootstrapIsRefusedWhileWorking() {
        makeView();
        QTimer gate;
        gate.setSingleShot(true);
        int runs = 0;
        access().perform(gatedAction(gate, runs));
        access().setErrorText(QStringLiteral("old"));
        // Returns although the gate is still closed, so a refused bootstrap ends at once instead
        // of waiting its turn. It leaves the startup flag and the old error alone and sends
        // nothing.
        awaitTask(access().bootstrap());
        QVERIFY(!access().startupComplete());
        QCOMPARE(access().errorText(), std::optional<QString>(QStringLiteral("old")));
        QCOMPARE(service().loopback.requests().size(), 0);
        // Lets the held action finish before gate and runs go out of scope.
        gate.start(0);
        QTRY_VERIFY(!access().working());
    }

    // With no token in the keychain, startup completes after the single bootstrap request.
    void bootstrapWithoutSessionLoadsNoCatalog() {
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true)));
        makeView();
        awaitTask(access().bootstrap());
        QVERIFY(access().startupComplete());
        QCOMPARE(service().actionsWithoutResends(), QStringList{QStringLiteral("bootstrap")});
        QCOMPARE(access().errorText(), std::nullopt);
    }

    void unknownStoredLanguageShowsEnglishAndSendsEn() {
        storeLanguage(QStringLiteral("de"));
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true)));
        makeView();
        QCOMPARE(access().language(), LauncherLanguage::english);
        QCOMPARE(access().t(Copy::checking), text(Copy::checking, LauncherLanguage::english));
        awaitTask(access().bootstrap());
        QCOMPARE(service().loopback.requests().first().json().value(QStringLiteral("language")).toString(),
                 QStringLiteral("en"));
        // The fallback to English applies when the code is read; the raw value is not overwritten.
        QCOMPARE(view->languageRaw(), QStringLiteral("de"));
    }

    void languageChangeRunsBootstrapThroughTheRunner() {
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true)));
        makeView();
        QTimer gate;
        gate.setSingleShot(true);
        int runs = 0;
        access().perform(gatedAction(gate, runs));
        // The gate is still closed, so the bootstrap that this change asks for is refused.
        view->setLanguageRaw(QStringLiteral("ka"));
        // The texts change at once; the runner refuses the request.
        QCOMPARE(access().t(Copy::checking), text(Copy::checking, LauncherLanguage::georgian));
        gate.start(0);
        QTRY_VERIFY(!access().working());
        QCOMPARE(service().loopback.requests().size(), 0);

        view->setLanguageRaw(QStringLiteral("ru"));
        QTRY_VERIFY(!access().working());
        // A single entry also shows that the request refused for "ka" was not sent late.
        QCOMPARE(service().actions(), QStringList{QStringLiteral("bootstrap")});
        QCOMPARE(service().loopback.requests().first().json().value(QStringLiteral("language")).toString(),
                 QStringLiteral("ru"));
        // The same code again is no change.
        view->setLanguageRaw(QStringLiteral("ru"));
        // perform() sets the flag before it returns, so an idle view right after the call means
        // that nothing was started.
        QVERIFY(!access().working());
    }

    void registrationClosingReturnsTheFormToSignIn_data() {
        QTest::addColumn<bool>("available");
        QTest::newRow("closed") << false;
        QTest::newRow("open") << true;
    }
    void registrationClosingReturnsTheFormToSignIn() {
        QFETCH(bool, available);
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(available)));
        makeView();
        access().setRegistering();
        // Called on the client and not through the view, so the form can change only by the view
        // reacting to the client's new state.
        awaitTask(client->bootstrap(LauncherLanguage::english));
        QCOMPARE(access().registering(), available);
    }

    void contentShowsBannersAboveTheScreen_data() {
        QTest::addColumn<QByteArray>("bootstrap");
        QTest::addColumn<bool>("storedSession");
        QTest::addColumn<QByteArray>("catalog");
        QTest::addColumn<QStringList>("expected");
        const QByteArray catalog = success(catalogData({"quor-vessa"}));
        const QByteArray broken = failure("SERVER_NOT_READY", "Not yet.");
        QTest::newRow("approval pending, signed out") << success(bootstrapData(true, true)) << false << catalog
                                                      << QStringList{"errorBanner", "approvalNotice", "authentication"};
        QTest::newRow("signed in, catalog failed")
            << success(bootstrapData(true)) << true << broken << QStringList{"errorBanner", "library"};
        QTest::newRow("signed in") << success(bootstrapData(true)) << true << catalog << QStringList{"library"};
    }
    void contentShowsBannersAboveTheScreen() {
        QFETCH(QByteArray, bootstrap);
        QFETCH(bool, storedSession);
        QFETCH(QByteArray, catalog);
        QFETCH(QStringList, expected);
        if (storedSession)
            env->keychain.setItem(ServiceSettings::keychainService, SessionTokenStore::account, {"token-1", {}, {}});
        service().answer(QStringLiteral("bootstrap"), bootstrap);
        service().answer(QStringLiteral("session"), success(sessionData("active", std::nullopt)));
        // The status is chosen by searching the payload for "false", so a catalog meant to succeed
        // must not contain that text anywhere, or it would go out with 503.
        service().answer(QStringLiteral("catalog"), catalog, catalog.contains("false") ? 503 : 200);
        makeView();
        awaitTask(access().bootstrap());
        // Rows without an error banner must end with no error. Where one is expected but the
        // bootstrap left no error, a text is set by hand, so such a row tests only the place of
        // the banner.
        if (!expected.contains(QStringLiteral("errorBanner")))
            QCOMPARE(access().errorText(), std::nullopt);
        else if (!access().errorText())
            access().setErrorText(QStringLiteral("Something happened."));
        access().settle();
        QCOMPARE(access().shownContent(), expected);
    }

    void initialsTakeTheFirstCharacterOfTwoWords_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two words") << "ada lovelace"
                                   << "AL";
        // Runs of spaces must not count as empty words, and the third word is ignored: "Ada" and
        // "Byron" give "AB".
        QTest::newRow("three words, extra spaces") << "  Ada   Byron King "
                                                   << "AB";
        QTest::newRow("one word") << "ada"
                                  << "A";
        // Only the plain space separates words, so this is one word and gives one letter.
        QTest::newRow("tab does not split") << "ada\tlovelace"
                                            << "A";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("spaces only") << "   "
                                     << "";
        QTest::newRow("no-break space does not split") << QStringLiteral("ada\u00A0lovelace") << "A";
        QTest::newRow("accented small e") << QStringLiteral("\u00E9lise m") << QStringLiteral("\u00C9M");
        // Upper-casing can lengthen text: the sharp s becomes "SS", and with the "B" of the second
        // word the result has three letters.
        QTest::newRow("sharp s lengthens") << QStringLiteral("\u00DFa b") << "SSB";
        // A character here is what the reader sees as one: the letter e and its combining accent
        // are two code points but are taken together.
        QTest::newRow("combining accent stays with its letter")
            << QStringLiteral("e\u0301mile zola") << QStringLiteral("E\u0301Z");
        // Woman, zero-width joiner and laptop form one visible character, so all three code points
        // are kept before the "D".
        QTest::newRow("emoji of several code points")
            << QStringLiteral("\U0001F469\u200D\U0001F4BB dev") << QStringLiteral("\U0001F469\u200D\U0001F4BBD");
        QTest::newRow("Georgian becomes Mtavruli")
            << QStringLiteral("\u10DC\u10D8\u10DC\u10DD") << QStringLiteral("\u1C9C");
    }
    void initialsTakeTheFirstCharacterOfTwoWords() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(initials(name), expected);
    }

    void offlineWorkspaceShowsTheConnectionBanner() {
        env->keychain.setItem(ServiceSettings::keychainService, SessionTokenStore::account, {"token-1", {}, {}});
        service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true)));
        service().answer(QStringLiteral("session"), success(sessionData("active", std::nullopt)));
        // The session is restored first and only then does the connection drop, which leaves the
        // user signed in but not verified online.
        service().answer(QStringLiteral("catalog"), Response::drop());
        makeView();
        awaitTask(access().bootstrap());
        QVERIFY(!client->onlineVerified());
        access().settle();
        QCOMPARE(access().shownContent(), (QStringList{"errorBanner", "connectionBanner", "library"}));
        // Dismissing the banner needs no runner.
        auto* dismiss = view->findChild<QAbstractButton*>(QStringLiteral("dismiss"));
        QVERIFY(dismiss);
        // Removes only the error banner; the connection banner stays because the client is still
        // not verified online.
        dismiss->click();
        access().settle();
        QCOMPARE(access().shownContent(), (QStringList{"connectionBanner", "library"}));
        // Retrying waits for work in progress.
        QAbstractButton* retry = nullptr;
        // More than one button may bear this name, so the one that would be visible is picked.
        // isVisibleTo() is used because the view itself is never shown here, and isVisible() would
        // be false for its children.
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>(QStringLiteral("retry")))
            if (button->isVisibleTo(view.get()))
                retry = button;
        QVERIFY(retry && retry->isEnabled());
        QTimer gate;
        gate.setSingleShot(true);
        int runs = 0;
        access().perform(gatedAction(gate, runs));
        access().settle();
        // The button found while idle must be disabled while an action runs, since the runner
        // would refuse a retry anyway.
        QVERIFY(!retry->isEnabled());
        gate.start(0);
        QTRY_VERIFY(!access().working());
    }
};

// Supplies main() and the application object that widgets need before they can be created.
QTEST_MAIN(TestLauncherView)
#include "TestLauncherView.moc"
