/*
 * Puts the launcher's view on screen and measures it: how far the content overflows, where widgets
 * sit in the scroll area, and whether they move when a bar, a banner or an installation appears. A
 * test first prepares the language, the service's answers or a sign-in, then calls showOnScreen(),
 * and only then reads sizes. After a later change it calls settle() before reading again, because
 * the geometry follows the change with a delay. Service, client, installer and view are reached
 * through one fixture, which is rebuilt for each data row.
 */
#include "ElidedLabel.h"
#include "LauncherFixture.h"
#include "StalledInstallation.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace ClientTestSupport;

namespace {

const QByteArray imageURL = "https://account.quorvessa.example/downloads/quor-vessa-2.4.0.dmg";

// The products differ only in their id, which ends in the index: catalogOf(2) gives quor-vessa-0
// and quor-vessa-1. Each has one download, for the architecture of the machine that runs the test.
// Zero products give a catalog without entries.
QByteArray catalogOf(int products) {
    QList<QByteArray> entries;
    for (int index = 0; index < products; ++index)
        entries.append(
            LauncherFixture::productJSON("quor-vessa-" + QByteArray::number(index),
                                         {{DeviceIdentity::architecture().toLatin1(), imageURL, QByteArray(64, 'a')}}));
    return LauncherFixture::catalogJSON(entries);
}

// init() has already built the fixture when a test calls this, so the code has to be stored before
// the sign-in and before the view is shown.
void storeLanguage(const QString& code) {
    QSettings(QStringLiteral("Quor Vessa"), QStringLiteral("Launcher")).setValue(LauncherView::languageKey, code);
}

// The darkest pixel of the image, by lightness over white.
int darkest(const QImage& image) {
    // Starts at the greatest lightness, so an image without pixels answers 255.
    int found = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            found = std::min(found, image.pixelColor(x, y).lightness());
    return found;
}

} // namespace

class TestPageLayout : public QObject {
    Q_OBJECT

    std::unique_ptr<LauncherFixture> f;

    QScrollArea* page() { return f->view->findChild<QScrollArea*>(); }
    QWidget* contentColumn() { return f->view->findChild<QWidget*>(QStringLiteral("content")); }
    // Both the object name and the class T must match; the default QWidget accepts a widget of
    // whatever class. No match gives null.
    template <typename T = QWidget> T* part(const QString& name) { return f->view->findChild<T*>(name); }

    // How far the content, its bottom padding included, reaches below the page's visible part.
    int contentOverflow() {
        // Adds up the content itself instead of asking the scroll area, so that the result can be
        // held against the bar's own range.
        QWidget* column = contentColumn();
        int bottom = 0;
        // Only direct children count, because their geometry is in the column's coordinates.
        // bottom() names the last row inside the widget, hence the + 1: an item at y 10 with
        // height 20 has bottom() 29 and ends at 30.
        for (QWidget* item : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (item->isVisibleTo(column))
                bottom = std::max(bottom, item->geometry().bottom() + 1);
        bottom += column->layout()->contentsMargins().bottom();
        // Mapping to the scrolled widget, not to the viewport, keeps the result independent of the
        // current scroll position. Content ending at 900 in a viewport 700 high gives 200; content
        // ending at 500 gives 0.
        bottom = column->mapTo(page()->widget(), QPoint(0, bottom)).y();
        return std::max(0, bottom - page()->viewport()->height());
    }
    // The part's place in the page's visible part.
    QRect inViewport(QWidget* widget) { return QRect(widget->mapTo(page()->viewport(), QPoint(0, 0)), widget->size()); }
    // Takes the service away; the next start-up fails and shows the banners.
    void goOffline() {
        // Listening stops first, since a connection closed earlier could be replaced by a new one
        // while the port is still open.
        f->service().loopback.stopListening();
        f->service().loopback.closeConnections();
        awaitTask(f->access().bootstrap());
        f->access().settle();
    }
    // Breaks the stalled download and waits up to 30 seconds for the installer to become idle, so
    // that cleanup() does not destroy the fixture under a running installation. A failed wait
    // returns from this helper only, so tests call it as their last step.
    void endInstallation() {
        f->service().loopback.closeConnections();
        QTRY_VERIFY_WITH_TIMEOUT(!f->installer->busy(), 30000);
    }

private slots:
    // QtTest calls init() and cleanup() around each data row, so scroll positions, banners and
    // sign-ins do not carry over from one row to the next.
    void init() { f = std::make_unique<LauncherFixture>(); }
    void cleanup() { f.reset(); }

    void scrollRangeIsTheContentsOverflow_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("overflows");
        QTest::newRow("sign-in with the approval notice") << "en"
                                                          << "approval" << false;
        QTest::newRow("offline library in Georgian") << "ka"
                                                     << "offline library" << false;
        QTest::newRow("six products") << "en"
                                      << "long library" << true;
        QTest::newRow("offline account in Russian") << "ru"
                                                    << "offline account" << false;
    }
    void scrollRangeIsTheContentsOverflow() {
        QFETCH(QString, language);
        QFETCH(QString, screen);
        QFETCH(bool, overflows);
        storeLanguage(language);
        // The approval notice belongs to the signed-out screen, so this row changes the bootstrap
        // answer and skips the sign-in that the other rows need.
        if (screen == u"approval")
            f->service().answer(QStringLiteral("bootstrap"), success(bootstrapData(true, true)));
        else
            f->signIn(catalogOf(screen == u"long library" ? 6 : 1));
        if (screen == u"offline account")
            f->access().showAccount();
        f->access().showOnScreen();
        // Matches both offline rows. The service goes away after the page is shown, so the banners
        // have to fit into a layout that already exists.
        if (screen.startsWith(u"offline"))
            goOffline();
        QScrollBar* bar = page()->verticalScrollBar();
        // Keeps the long library row from passing with nothing to scroll. The other rows may
        // overflow or not; for them the bar only has to agree with the content.
        if (overflows)
            QVERIFY(contentOverflow() > 0);
        // The range must match to the pixel: a larger maximum would scroll into empty space, a
        // smaller one would leave the end of the content out of reach.
        QCOMPARE(bar->maximum(), contentOverflow());
        QCOMPARE(bar->isVisible(), contentOverflow() > 0);
        QCOMPARE(LauncherViewAccess::cutTexts(*f->view), QStringList());
    }

    void contentKeepsItsPlaceWhenTheBarAppears_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("default width") << 1180;
        QTest::newRow("wider than the content") << 1700;
    }
    // Lays out the same page twice at one width, 1400 high without a bar and 600 high with it. If
    // the bar took its room from the content, the column would become narrower or shift sideways.
    void contentKeepsItsPlaceWhenTheBarAppears() {
        QFETCH(int, width);
        f->signIn(catalogOf(1));
        f->access().showOnScreen();
        f->view->resize(width, 1400);
        f->access().settle();
        QVERIFY(!page()->verticalScrollBar()->isVisible());
        // Measured against the view, not the viewport, so that a shift of the viewport itself
        // would show too.
        const QRect placed(contentColumn()->mapTo(f->view.get(), QPoint(0, 0)), contentColumn()->size());
        f->view->resize(width, 600);
        f->access().settle();
        QVERIFY(page()->verticalScrollBar()->isVisible());
        // Neither the page nor its bar is a stop of the Tab key.
        QCOMPARE(page()->focusPolicy(), Qt::NoFocus);
        // Masks the Tab bit alone, so the bar may still accept focus in other ways.
        QCOMPARE(page()->verticalScrollBar()->focusPolicy() & Qt::TabFocus, 0);
        QCOMPARE(QRect(contentColumn()->mapTo(f->view.get(), QPoint(0, 0)), contentColumn()->size()).x(), placed.x());
        QCOMPARE(contentColumn()->width(), placed.width());
    }

    void longAccountTextsNeverWidenThePage_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("email");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<bool>("offline");
        // The phrase has 38 characters; three copies make 114, cut to 82. That is two whole copies
        // and "August", so the text does not end in a space.
        const QByteArray longName = QByteArray("Augusta Ada King Countess of Lovelace ").repeated(3).left(82);
        const QByteArray email = "ada@quorvessa.example";
        QTest::newRow("82-character name") << longName << email << QString::fromUtf8(longName) << false;
        QTest::newRow("82-character name, offline") << longName << email << QString::fromUtf8(longName) << true;
        // Without a space there is no word boundary at which a label could wrap.
        QTest::newRow("160 bytes without a space") << QByteArray(160, 'W') << email << QString(160, u'W') << false;
        // 242 letters and the 12 characters of "@example.com" make 254.
        QTest::newRow("254-character e-mail, offline")
            << QByteArray("Ada") << QByteArray(242, 'a') + "@example.com" << QStringLiteral("Ada") << true;
        // The doubled backslash puts the JSON escape into the text, not a NUL byte. Parsing turns
        // it into one character, so the expected name has 3 + 1 + 120 = 124.
        QTest::newRow("NUL inside the name") << QByteArray("Ada\\u0000") + QByteArray(120, 'L') << email
                                             << QStringLiteral("Ada") + QChar(0) + QString(120, u'L') << false;
    }
    void longAccountTextsNeverWidenThePage() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, email);
        QFETCH(QString, shownName);
        QFETCH(bool, offline);
        f->signIn(LauncherFixture::catalogJSON({}), LauncherFixture::sessionJSON(name, email));
        // Makes sure the long values were accepted as a session before any width is measured.
        QVERIFY(f->client->session());
        f->access().showAccount();
        f->access().showOnScreen();
        if (offline)
            goOffline();
        const int visibleWidth = page()->viewport()->width();
        // A scrolled widget wider than the viewport would mean that the page can move sideways.
        QCOMPARE(page()->widget()->width(), visibleWidth);
        QStringList controls{QStringLiteral("signOut")};
        if (offline)
            controls << QStringLiteral("dismiss") << QStringLiteral("retry");
        // Several widgets may share one of these names, and findChild could return a hidden one.
        // The loop keeps a match that is visible in the view, or null if there is none.
        for (const QString& control : controls) {
            QWidget* widget = nullptr;
            for (QWidget* candidate : f->view->findChildren<QWidget*>(control))
                if (candidate->isVisibleTo(f->view.get()))
                    widget = candidate;
            QVERIFY2(widget, qPrintable(control));
            // right() is the last column inside the widget, so in a viewport 800 wide it may be
            // 799 at most.
            QVERIFY2(inViewport(widget).right() < visibleWidth, qPrintable(control));
        }
        auto* nameLine = part<ElidedLabel>(QStringLiteral("identityName"));
        QCOMPARE(nameLine->fullText(), shownName);
        // text() is what the label draws and has to fit its width, while fullText() above still
        // holds the whole value.
        for (auto* line : {nameLine, part<ElidedLabel>(QStringLiteral("identityEmail"))})
            QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
    }

    void anInstallationMovesNothing() {
        f->signIn(catalogOf(1));
        f->access().showOnScreen();
        QWidget* card = part(QStringLiteral("productCard"));
        QLabel* status = part<QLabel>(QStringLiteral("connectionStatus"));
        QWidget* toolbar = part(QStringLiteral("toolbar"));
        const int cardHeight = card->height();
        // The progress row takes the place of this row during an installation, so its height is
        // noted while the card is still idle.
        const int actionBarHeight = card->findChild<QWidget*>(QStringLiteral("state"))->height();
        const QPoint statusPlace = status->mapTo(f->view.get(), QPoint(0, 0));
        const int toolbarHeight = toolbar->height();

        startStalledInstallation(f->service(), *f->installer);
        // A failed check inside the helper returns from the helper only, so the test has to ask
        // for the failure and stop by itself.
        if (QTest::currentTestFailed())
            return;
        f->access().settle();
        // Proves that the installation is showing; without that, unchanged sizes would mean
        // nothing.
        QVERIFY(part(QStringLiteral("activity"))->isVisible());
        QWidget* progress = card->findChild<QWidget*>(QStringLiteral("progress"));
        QVERIFY(progress->isVisible());
        QCOMPARE(progress->height(), actionBarHeight);
        QCOMPARE(card->height(), cardHeight);
        QCOMPARE(status->mapTo(f->view.get(), QPoint(0, 0)), statusPlace);
        QCOMPARE(toolbar->height(), toolbarHeight);
        endInstallation();
    }

    void aNewBannerIsScrolledIntoView_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("first banner") << QStringList{"The download failed."};
        QTest::newRow("another text while one shows") << QStringList{"The download failed.", "Try again later."};
    }
    // Six products make the page long enough to scroll. The second row changes the text of a
    // banner that is already visible, which must bring it back into view just as its first
    // appearance does.
    void aNewBannerIsScrolledIntoView() {
        QFETCH(QStringList, texts);
        f->signIn(catalogOf(6));
        f->access().showOnScreen();
        QScrollBar* bar = page()->verticalScrollBar();
        QWidget* banner = part(QStringLiteral("errorBanner"));
        for (const QString& text : texts) {
            // Each text starts from the very bottom, and a value above 0 proves that the page had
            // really scrolled away from its top.
            bar->setValue(bar->maximum());
            QVERIFY(bar->value() > 0);
            f->access().setErrorText(text);
            f->access().settle();
            const QRect place = inViewport(banner);
            // The whole banner has to be visible, not just an edge of it.
            QVERIFY2(place.top() >= 0 && place.bottom() < page()->viewport()->height(), qPrintable(text));
        }
    }

    void languageMenuAndRefreshLookDisabled_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("language menu") << "languageMenu";
        QTest::newRow("refresh") << "refresh";
    }
    void languageMenuAndRefreshLookDisabled() {
        QFETCH(QString, control);
        f->signIn(catalogOf(1));
        f->access().showOnScreen();
        QWidget* widget = part(control);
        QVERIFY(widget->isEnabled());
        // Taken before the installation starts, as the reference for the same widget once it is
        // disabled.
        const QImage enabled = widget->grab().toImage();
        startStalledInstallation(f->service(), *f->installer);
        if (QTest::currentTestFailed())
            return;
        f->access().settle();
        QVERIFY(!widget->isEnabled());
        const QImage disabled = widget->grab().toImage();
        // The darkest pixel stands for the text or symbol. It must become lighter by more than 40:
        // with 30 while enabled, the disabled image needs at least 71.
        QVERIFY2(darkest(disabled) > darkest(enabled) + 40,
                 qPrintable(QStringLiteral("%1 against %2").arg(darkest(disabled)).arg(darkest(enabled))));
        endInstallation();
    }
};

QTEST_MAIN(TestPageLayout)
#include "TestPageLayout.moc"
