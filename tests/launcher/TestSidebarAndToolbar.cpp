/*
 * Starts the launcher's client and view against a service with prepared answers and checks what
 * the sidebar and the toolbar show. Stored language, keychain entry and answers have to be in
 * place before start(), which brings the view to its first screen. After a click or a change at
 * the service, a test waits for the work to end, calls settle() and then reads the widgets.
 * Expected texts mostly come from the same copy table as the view's, through t(), so they follow
 * the language in use.
 */
#include "Dot.h"
#include "QuorPalette.h"
#include "ScreenFixture.h"

#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QToolButton>

using namespace ClientTestSupport;

namespace {

// Offers the same asset for both architectures, so the product can be installed on either kind of
// machine. Its 4096 equals the length of the body that the installation test prepares.
CatalogProduct installableProduct() {
    DownloadAsset asset{QStringLiteral("https://account.quorvessa.example/downloads/quor-vessa.dmg"), QString(64, u'a'),
                        4096, QStringLiteral("2.1")};
    return {QStringLiteral("quor-vessa"),
            QStringLiteral("Quor Vessa"),
            QStringLiteral("2.1"),
            {},
            {{QStringLiteral("arm64"), asset}, {QStringLiteral("x86_64"), asset}}};
}

// Asks for the role the label really paints its text with, so the answer holds even if that is not
// the default one.
QColor textColour(QLabel* label) {
    return label->palette().color(label->foregroundRole());
}

} // namespace

class TestSidebarAndToolbar : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> screen;

    // Looks at the hidden flags between the widget and the view, so it does not depend on the
    // window itself being on screen.
    bool shown(QWidget* widget) { return widget->isVisibleTo(screen->view.get()); }

    // Starts signed in with the account the service describes.
    bool startSignedIn(const QString& name, const QString& role) {
        // The token must be in the keychain before start(), which then finds a stored session and
        // asks the service about it. The result is false if the start fails or leaves no session.
        screen->env->keychain.setItem(ServiceSettings::keychainService, SessionTokenStore::account,
                                      {"token-1", {}, {}});
        screen->service().answer(
            QStringLiteral("session"),
            success(LauncherFixture::sessionJSON(name.toUtf8(), "ada@quorvessa.example", role.toUtf8())));
        screen->service().answer(QStringLiteral("catalog"), success(catalogData({})));
        return screen->start() && screen->client->session().has_value();
    }

private slots:
    // Sends the standard paths to Qt's test locations. initTestCase() runs before the first
    // init(), so no fixture is built with the user's real folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { screen = std::make_unique<ScreenFixture>(); }
    void cleanup() { screen.reset(); }

    void signedOutShowsOneItemAndThePrivacyNote() {
        QVERIFY(screen->start());
        // Signed out, the library item stays but is labelled as access. Its dot and white text
        // mark it as the selected item.
        auto* library = screen->button("libraryItem");
        QCOMPARE(library->accessibleName(), screen->access().t(Copy::access));
        QVERIFY(shown(library->findChild<Dot*>()));
        QCOMPARE(textColour(library->findChild<QLabel*>()), QColor(Qt::white));
        QVERIFY(!shown(screen->button("accountItem")));
        QVERIFY(shown(screen->find("privacyNote")));
        QVERIFY(!shown(screen->find("sidebarIdentity")));
    }

    // The role line depends on the exact text "owner"; "Owner" does not count. The avatar takes
    // the initials, so "Ada Lovelace" gives AL and "Ada" gives A.
    void signedInShowsBothItemsAndTheAccount_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<bool>("roleLine");
        QTest::newRow("owner") << "Ada Lovelace"
                               << "owner"
                               << "AL" << true;
        QTest::newRow("capitalised role") << "Ada Lovelace"
                                          << "Owner"
                                          << "AL" << false;
        QTest::newRow("another role") << "Ada"
                                      << "member"
                                      << "A" << false;
        QTest::newRow("empty role") << "Ada"
                                    << ""
                                    << "A" << false;
        // An empty name falls back to Q in the avatar, while the name line stays empty.
        QTest::newRow("empty name") << ""
                                    << "owner"
                                    << "Q" << true;
        // Three spaces are not an empty name, so the fallback letter does not appear, and without
        // a word there is no initial either.
        QTest::newRow("name of spaces") << "   "
                                        << "owner"
                                        << "" << true;
    }

    void signedInShowsBothItemsAndTheAccount() {
        QFETCH(QString, name);
        QFETCH(QString, role);
        QFETCH(QString, avatar);
        QFETCH(bool, roleLine);
        QVERIFY(startSignedIn(name, role));
        auto* library = screen->button("libraryItem");
        auto* account = screen->button("accountItem");
        QCOMPARE(library->accessibleName(), screen->access().t(Copy::library));
        QVERIFY(shown(account));
        QCOMPARE(account->accessibleName(), screen->access().t(Copy::account));
        QVERIFY(!shown(screen->find("privacyNote")));
        QCOMPARE(screen->find<QLabel>("sidebarAvatar")->text(), avatar);
        // Compares the accessible name, because the visible text of this label may be shortened
        // with an ellipsis.
        QCOMPARE(screen->find<QLabel>("sidebarName")->accessibleName(), name);
        QCOMPARE(shown(screen->find("sidebarRole")), roleLine);

        QTest::mouseClick(account, Qt::LeftButton);
        screen->access().settle();
        QCOMPARE(screen->access().shownContent(), QStringList{QStringLiteral("account")});
        // The dot moves with the selection, and the item left behind changes from white to white
        // at 55 percent opacity.
        QVERIFY(shown(account->findChild<Dot*>()));
        QVERIFY(!shown(library->findChild<Dot*>()));
        QCOMPARE(textColour(library->findChild<QLabel*>()), QuorPalette::withOpacity(QuorPalette::white(), 0.55));
        QTest::mouseClick(library, Qt::LeftButton);
        screen->access().settle();
        QCOMPARE(screen->access().shownContent(), QStringList{QStringLiteral("library")});
    }

    void aLongNameStaysOnOneLine() {
        // 84 characters, 80 of them without a space. The line must neither wrap nor run past its
        // width, so the label's text is shortened and ends in the ellipsis character U+2026.
        QVERIFY(startSignedIn(QStringLiteral("Ada ") + QString(80, u'x'), "owner"));
        auto* line = screen->find<QLabel>("sidebarName");
        QVERIFY(!line->wordWrap());
        QVERIFY(line->text().endsWith(QChar(0x2026)));
        QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
    }

    void sectionCaptionIsInCapitalsInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        // Makes one row per language in the list, so a newly added language is tested without a
        // change here.
        for (const LauncherLanguage language : LauncherLanguage::allCases())
            QTest::newRow(qPrintable(language.rawValue())) << language.rawValue();
    }

    void sectionCaptionIsInCapitalsInEveryLanguage() {
        QFETCH(QString, language);
        ScreenFixture::storeLanguage(language);
        QVERIFY(screen->start());
        const QString caption = screen->access().t(Copy::workspace).toUpper();
        // If the caption were in capitals already, the search below would succeed without any
        // conversion by the sidebar.
        QVERIFY(caption != screen->access().t(Copy::workspace));
        bool found = false;
        // The caption is found by its text, and one matching label in the sidebar is enough.
        for (QLabel* label : screen->find("sidebar")->findChildren<QLabel*>())
            found |= label->text() == caption;
        QVERIFY(found);
        // Georgian capitals have their own Unicode range, U+1C90 to U+1CBF. The check makes sure
        // that toUpper() really maps to it, since otherwise the caption would be compared with
        // unchanged letters.
        if (language == QLatin1String("ka"))
            QVERIFY(caption.front().unicode() >= 0x1C90 && caption.front().unicode() <= 0x1CBF);
    }

    void anInstallationMakesTheToolbarBusy() {
        QVERIFY(screen->start());
        // The answer announces 4096 bytes but stalls, so the installer stays busy until the test
        // cancels it.
        LoopbackService::Response stalled;
        stalled.headers = {{"Content-Length", "4096"}};
        stalled.body = QByteArray(4096, 'x');
        stalled.stallAfter = 0;
        screen->service().answer(QString(), stalled);
        auto* activity = screen->find("activity");
        auto* languages = screen->find<QToolButton>("languageMenu");
        QVERIFY(!shown(activity));
        QVERIFY(languages->isEnabled());

        CancellationToken cancellation;
        bool ended = false;
        // The lambda is a coroutine that outlives this statement, while its closure object does
        // not. It therefore captures nothing and takes what it needs as parameters, which live on
        // in the coroutine's frame. The installer and the flag are references and have to outlast
        // it.
        [](ProductInstaller& installer, CancellationToken token, bool& ended) -> QCoro::Task<> {
            // Whatever the cancelled installation throws is swallowed here, so the flag below is
            // set on success and failure alike.
            try {
                co_await installer.install(installableProduct(), QStringLiteral("full"), token);
            } catch (...) {
            }
            ended = true;
        }(*screen->installer, cancellation, ended);
        QTRY_VERIFY(screen->installer->busy());
        screen->access().settle();
        // The client has no work of its own at this moment, so the busy toolbar can only come from
        // the installer.
        QVERIFY(!screen->access().working());
        QVERIFY(shown(activity));
        QVERIFY(!languages->isEnabled());

        cancellation.cancel();
        // The test must not return earlier, because the coroutine still writes to this local flag.
        QTRY_VERIFY(ended);
        screen->access().settle();
        QVERIFY(!shown(activity));
        QVERIFY(languages->isEnabled());
    }

    void languageMenuChecksTheCurrentLanguage_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("checked");
        QTest::newRow("Russian") << "ru"
                                 << "ru";
        // Codes are matched exactly: "de" is not offered and "KA" differs in case, so both fall
        // back to English.
        QTest::newRow("unknown code") << "de"
                                      << "en";
        QTest::newRow("code in capitals") << "KA"
                                          << "en";
    }

    void languageMenuChecksTheCurrentLanguage() {
        QFETCH(QString, stored);
        QFETCH(QString, checked);
        ScreenFixture::storeLanguage(stored);
        QVERIFY(screen->start());
        auto* languages = screen->find<QToolButton>("languageMenu");
        QCOMPARE(languages->accessibleName(), screen->access().t(Copy::language));
        const QList<QAction*> items = languages->menu()->actions();
        // The menu holds one item per language in the order of allCases(), which is why one index
        // serves both lists below.
        QCOMPARE(items.size(), 4);
        for (int index = 0; index < items.size(); ++index) {
            const LauncherLanguage language = LauncherLanguage::allCases()[index];
            QCOMPARE(items[index]->text(), language.name());
            // The checkmark symbol, not the radio dot a checkable item of a group gets.
            QVERIFY(!items[index]->isCheckable());
            const QImage mark = items[index]->icon().pixmap(16).toImage();
            // Items of the other languages have no icon at all, and an icon without content gives
            // a null image.
            QCOMPARE(mark.isNull(), language.rawValue() != checked);
            // Samples two points that the checkmark may cross; one with some opacity is enough, so
            // alphas of 0 and 255 pass.
            if (!mark.isNull())
                QCOMPARE(mark.pixelColor(8, 8).alpha() + mark.pixelColor(6, 11).alpha() > 0, true);
        }
        // The button itself also carries the name of the language in use, here the fallback and
        // not the stored code.
        const QString shownName = LauncherLanguage::fromRawValue(checked)->name();
        bool labelled = false;
        for (QLabel* label : languages->findChildren<QLabel*>())
            labelled |= label->text() == shownName;
        QVERIFY(labelled);
        // The stored code is not rewritten by showing it.
        QCOMPARE(screen->view->languageRaw(), stored);
    }

    void choosingALanguageStoresItsCode() {
        QVERIFY(screen->start());
        auto* languages = screen->find<QToolButton>("languageMenu");
        // Index 3 is the fourth item, whose code is "it".
        languages->menu()->actions()[3]->trigger();
        QCOMPARE(screen->view->languageRaw(), QStringLiteral("it"));
        QTRY_VERIFY(!screen->access().working());
        screen->access().settle();
        // Asks the menu for its actions again instead of keeping pointers from before the choice,
        // so the check also holds if the items were made anew.
        QVERIFY(!languages->menu()->actions()[3]->icon().isNull());
        QVERIFY(languages->menu()->actions()[0]->icon().isNull());
        // Names Italian explicitly instead of using t(), so the expected text does not depend on
        // the view having switched.
        QCOMPARE(screen->button("submit")->accessibleName(),
                 LauncherCopy::text(Copy::signIn, LauncherLanguage::italian));
    }

    void connectionStatusFollowsTheService() {
        // An HTML page with status 503 stands for a service that is down. start() still has to
        // succeed, with the status reading offline.
        screen->service().answer(QStringLiteral("bootstrap"), "<html>down</html>", 503);
        QVERIFY(screen->start());
        auto* status = screen->find<QLabel>("connectionStatus");
        QCOMPARE(status->text(), screen->access().t(Copy::offline));
        // The new answer replaces the failing one before the click, so the retry meets a working
        // service.
        screen->service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true)));
        // Searches below the authentication part, because a button named retry may exist in other
        // parts of the view too.
        QTest::mouseClick(screen->find("authentication")->findChild<QAbstractButton*>("retry"), Qt::LeftButton);
        QTRY_VERIFY(screen->client->onlineVerified());
        screen->access().settle();
        QCOMPARE(status->text(), screen->access().t(Copy::online));
    }
};

QTEST_MAIN(TestSidebarAndToolbar)
#include "TestSidebarAndToolbar.moc"
