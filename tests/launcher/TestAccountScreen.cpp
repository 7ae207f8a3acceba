/*
 * Checks the launcher's account screen: what the identity card shows for a session, how sign-out
 * behaves while installing, offline and online, and how the screen looks in each language. A test
 * signs in through start-up with a scripted session, switches to the account destination and lets
 * the redraw run before it reads widgets by object name. init() and cleanup() give each test, and
 * each data row, a fixture of its own, so no session or scripted answer carries over.
 */
#include "DeviceIdentity.h"
#include "LauncherFixture.h"
#include "StalledInstallation.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>

using namespace ClientTestSupport;
using Response = LoopbackService::Response;

namespace {

QString text(Copy key, LauncherLanguage language = LauncherLanguage::english) {
    return LauncherCopy::text(key, language);
}

} // namespace

// Most checks run without showing the window. They therefore ask isVisibleTo() the view, which
// tells whether a widget would show if the view did, where isVisible() would be false throughout.
class TestAccountScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<LauncherFixture> f;

    template <typename T> T* part(const char* name) { return f->view->findChild<T*>(QString::fromLatin1(name)); }
    bool shows(const char* name) {
        QWidget* widget = part<QWidget>(name);
        return widget && widget->isVisibleTo(f->view.get());
    }
    // Signs in with an empty catalog, then moves to the account screen. The last settle() is
    // needed because showAccount() only changes state, and the widgets follow on the redraw.
    void signInOnAccount(const QByteArray& session = LauncherFixture::sessionJSON()) {
        f->signIn(LauncherFixture::catalogJSON({}), session);
        f->access().showAccount();
        f->access().settle();
    }

private slots:
    void init() { f = std::make_unique<LauncherFixture>(); }
    void cleanup() { f.reset(); }

    void identityCardShowsTheSession_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("email");
        QTest::addColumn<QByteArray>("role");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<bool>("emailShown");
        QTest::addColumn<bool>("tagShown");
        QTest::newRow("owner") << QByteArray("Ada Lovelace") << QByteArray("ada@quorvessa.example")
                               << QByteArray("owner") << "AL" << true << true;
        // Without a name the avatar falls back to "Q", while the name label itself stays empty.
        QTest::newRow("empty name") << QByteArray() << QByteArray("ada@quorvessa.example") << QByteArray("owner") << "Q"
                                    << true << true;
        QTest::newRow("empty e-mail") << QByteArray("Ada") << QByteArray() << QByteArray("member") << "A" << false
                                      << false;
        // The tag needs the role to be exactly "owner": neither other capitals nor a trailing
        // space will do.
        QTest::newRow("Owner in capitals")
            << QByteArray("Ada") << QByteArray("a@b") << QByteArray("Owner") << "A" << true << false;
        QTest::newRow("owner with a space")
            << QByteArray("Ada") << QByteArray("a@b") << QByteArray("owner ") << "A" << true << false;
    }
    void identityCardShowsTheSession() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, email);
        QFETCH(QByteArray, role);
        QFETCH(QString, initials);
        QFETCH(bool, emailShown);
        QFETCH(bool, tagShown);
        signInOnAccount(LauncherFixture::sessionJSON(name, email, role));
        QCOMPARE(f->access().shownContent(), QStringList{QStringLiteral("account")});
        QCOMPARE(part<QLabel>("identityAvatar")->text(), initials);
        QCOMPARE(part<QLabel>("identityName")->text(), QString::fromUtf8(name));
        QCOMPARE(shows("identityEmail"), emailShown);
        // The text is compared only where the label shows; for an empty address its being hidden
        // is all that counts.
        if (emailShown)
            QCOMPARE(part<QLabel>("identityEmail")->text(), QString::fromUtf8(email));
        QCOMPARE(shows("identityRole"), tagShown);
        QVERIFY(part<QAbstractButton>("signOut")->isEnabled());
    }

    void signOutWaitsForAnInstallation() {
        signInOnAccount();
        startStalledInstallation(f->service(), *f->installer);
        // A failed wait inside the helper leaves only the helper, so the test has to stop here
        // itself.
        if (QTest::currentTestFailed())
            return;
        f->access().settle();
        auto* signOut = part<QAbstractButton>("signOut");
        QVERIFY(!signOut->isEnabled());
        // Calls the operation directly, past the disabled button, to prove that sign-out itself
        // refuses while the installer is busy: no work starts, the session stays and no logout is
        // sent.
        f->access().signOut();
        QVERIFY(!f->access().working());
        QVERIFY(f->client->session());
        QVERIFY(!f->service().actions().contains(QStringLiteral("logout")));
        // Breaks the stalled download so that the installation ends before cleanup() destroys the
        // installer.
        f->service().loopback.closeConnections();
        QTRY_VERIFY_WITH_TIMEOUT(!f->installer->busy(), 30000);
    }

    void signOutOfflineSignsOutLocally() {
        signInOnAccount();
        // Listening stops before the open connections close, so that a resend cannot get through
        // on a new connection.
        f->service().loopback.stopListening();
        f->service().loopback.closeConnections();
        part<QAbstractButton>("signOut")->click();
        QTRY_VERIFY(!f->client->session());
        QTRY_VERIFY(!f->access().working());
        // The session is gone although the service was never told; the network error remains as
        // the message above the sign-in form.
        QCOMPARE(f->access().errorText(), std::optional<QString>(text(Copy::networkError)));
        f->access().settle();
        QCOMPARE(f->access().shownContent(), (QStringList{"errorBanner", "authentication"}));
    }

    void signOutKeepsTheEmailAndTheNextSignInOpensTheLibrary() {
        signInOnAccount();
        // Fills both fields so that the checks below can tell the cleared password from the kept
        // address.
        f->access().typeCredentials(QStringLiteral("ada@quorvessa.example"), QStringLiteral("correct horse battery"));
        f->service().answer(QStringLiteral("logout"), success("{}"));
        // Drops the requests of the start-up, leaving only what sign-out sends to be compared.
        f->service().loopback.clearRequests();
        part<QAbstractButton>("signOut")->click();
        QTRY_VERIFY(!f->access().working());
        QCOMPARE(f->service().actionsWithoutResends(), (QStringList{"logout", "bootstrap"}));
        QCOMPARE(f->access().errorText(), std::nullopt);
        QCOMPARE(f->access().password(), QString());
        QCOMPARE(f->access().email(), QStringLiteral("ada@quorvessa.example"));
        QVERIFY(!f->access().onAccount());
        QCOMPARE(f->env->storedToken(), std::nullopt);

        f->service().answer(QStringLiteral("login"), success(sessionData("active", "token-2")));
        // Signs in on the client rather than through the form; the view has to follow the new
        // session by itself. It opens the library although the account screen was showing at
        // sign-out.
        awaitTask(f->client->login(f->access().email(), QStringLiteral("correct horse battery")));
        f->access().settle();
        QCOMPARE(f->access().shownContent(), QStringList{QStringLiteral("library")});
    }

    void rendersTheAccountScreenInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<QString>("name");
        const QByteArray longSession =
            LauncherFixture::sessionJSON(QByteArray("Augusta Ada King Countess of Lovelace ").repeated(3).left(82),
                                         QByteArray(242, 'a') + "@example.com");
        for (const LauncherLanguage language : LauncherLanguage::allCases()) {
            const QString code = language.rawValue();
            QTest::addRow("%s", qPrintable(code)) << code << LauncherFixture::sessionJSON() << "account-" + code;
            QTest::addRow("%s, long name and e-mail", qPrintable(code))
                << code << longSession << "account-long-" + code;
        }
    }
    void rendersTheAccountScreenInEveryLanguage() {
        QFETCH(QString, language);
        QFETCH(QByteArray, session);
        QFETCH(QString, name);
        // Stored after init(), whose fixture clears these settings, and before the start-up in
        // signInOnAccount().
        QSettings(QStringLiteral("Quor Vessa"), QStringLiteral("Launcher"))
            .setValue(LauncherView::languageKey, language);
        signInOnAccount(session);
        QDir().mkpath(QStringLiteral(QV_SCREENS_DIR));
        f->access().showOnScreen();
        const QImage picture = f->view->grab().toImage();
        QVERIFY(!picture.isNull());
        QVERIFY(picture.save(QStringLiteral(QV_SCREENS_DIR "/%1.png").arg(name)));
        // Wrapped texts must have the height their lines need, which a long translation, name or
        // address could exceed.
        QCOMPARE(LauncherViewAccess::cutTexts(*f->view), QStringList());
    }
};

QTEST_MAIN(TestAccountScreen)
#include "TestAccountScreen.moc"
