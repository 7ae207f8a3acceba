/*
 * Runs the launcher's whole main window against a loopback service and checks its title, sizes,
 * menu and start-up. Before each test function or data row the stored settings are cleared and a
 * fresh Environment is made; the test then builds its own app on the transport options of that
 * Environment's service. The rendering test takes the window from its undrawn start through an
 * offline start-up, saving a picture at both points.
 */
#include "LauncherViewAccess.h"
#include "LeadingLabel.h"
#include "QuorVessaLauncherApp.h"
#include "ServiceSettings.h"
#include "Workspace.h"
#include "client/ClientTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

using namespace ClientTestSupport;

namespace {

// Records the pages it is asked to open.
struct RecordingWorkspace final : Workspace {
    // Mutable because openURL is const in the interface and still has to record.
    mutable QList<QUrl> opened;
    bool openURL(const QUrl& url) const override {
        opened.append(url);
        return false;
    }
};

// Call this before the app is built, so that the view finds the language. The temporary QSettings
// writes its value out when it is destroyed at the end of the statement.
void storeLanguage(const QString& code) {
    QSettings(QStringLiteral("Quor Vessa"), QStringLiteral("Launcher")).setValue(LauncherView::languageKey, code);
}

// A failed check in here leaves this helper only; the calling test is marked as failed but goes
// on.
void saveScreen(QWidget& window, const QString& state, const QString& language) {
    const QImage image = window.grab().toImage();
    QVERIFY(!image.isNull());
    // The grab is in device pixels: at a ratio of 2, a window 1180 wide gives an image 2360 wide,
    // and dividing by the ratio brings it back to window units.
    QCOMPARE(image.size() / image.devicePixelRatio(), window.size());
    QVERIFY(image.save(QStringLiteral(QV_SCREENS_DIR "/window-%1-%2.png").arg(state, language)));
    QCOMPARE(LauncherViewAccess::cutTexts(window), QStringList());
}

} // namespace

class TestLauncherWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<Environment> env;

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QuorVessaLauncherApp::setUp(*qApp);
        QDir().mkpath(QStringLiteral(QV_SCREENS_DIR));
    }
    void init() {
        // A language stored by one row would otherwise still be set for the next test.
        QSettings(QStringLiteral("Quor Vessa"), QStringLiteral("Launcher")).clear();
        env = std::make_unique<Environment>();
    }
    void cleanup() { env.reset(); }

    void windowHasItsTitleSizeAndOnlyTheHelpMenu() {
        QuorVessaLauncherApp app(env->service.loopback.transportOptions());
        QMainWindow& window = app.window();
        QCOMPARE(window.windowTitle(), QStringLiteral("Quor Vessa Launcher"));
        // The sizes are the content's; the menu bar inside the window comes on top.
        window.layout()->activate();
        QCOMPARE(app.view().size(), QSize(1180, 790));
        QCOMPARE(window.size(), QSize(1180, 790 + window.menuBar()->height()));
        QCOMPARE(app.view().minimumSize(), QSize(1020, 720));
        QVERIFY(QApplication::quitOnLastWindowClosed());
        // Lightness runs from 0 to 255, so a value above 200 means a light window background.
        QCOMPARE(window.palette().color(QPalette::Window).lightness() > 200, true);
        const QList<QAction*> menus = window.menuBar()->actions();
        QCOMPARE(menus.size(), 1);
        const QList<QAction*> items = menus.first()->menu()->actions();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first()->text(), QStringLiteral("Quor Vessa"));
    }

    void helpItemOpensTheProductPage() {
        RecordingWorkspace workspace;
        Workspace::install(&workspace);
        QuorVessaLauncherApp app(env->service.loopback.transportOptions());
        app.window().menuBar()->actions().first()->menu()->actions().first()->trigger();
        // A malformed address and an empty one must both be dropped before they reach the
        // workspace: the list compared below holds the menu item's page alone.
        QuorVessaLauncherApp::openProductPage(QStringLiteral("https://exa mple/%zz"));
        QuorVessaLauncherApp::openProductPage(QString());
        // The workspace is a local, so it is taken out before the comparison, which returns from
        // the test when it fails.
        Workspace::install(nullptr);
        QCOMPARE(workspace.opened, QList<QUrl>{QUrl(ServiceSettings::productWebPage)});
    }

    void rendersTheWindowInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        for (const LauncherLanguage language : LauncherLanguage::allCases())
            QTest::newRow(qPrintable(language.rawValue())) << language.rawValue();
    }
    void rendersTheWindowInEveryLanguage() {
        QFETCH(QString, language);
        storeLanguage(language);
        // With nobody listening, the start-up has to come to its end without an answer from the
        // service.
        env->service.loopback.stopListening();
        QuorVessaLauncherApp app(env->service.loopback.transportOptions());
        QMainWindow& window = app.window();
        LauncherViewAccess access{app.view()};
        // The start-up screen is drawn before the window is shown: showing it starts the start-up.
        window.ensurePolished();
        window.layout()->activate();
        saveScreen(window, QStringLiteral("startup"), language);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(access.startupComplete());
        access.settle();
        QCOMPARE(app.view().size(), QSize(1180, 790));
        saveScreen(window, QStringLiteral("offline"), language);
    }
};

QTEST_MAIN(TestLauncherWindow)
#include "TestLauncherWindow.moc"
