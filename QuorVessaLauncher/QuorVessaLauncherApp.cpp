#include "QuorVessaLauncherApp.h"
#include "ScrollAreaAccessibility.h"

#include "LauncherView.h"
#include "ServiceSettings.h"
#include "Workspace.h"

#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>

void QuorVessaLauncherApp::chooseEventDispatcher() {
    qputenv("QT_NO_GLIB", "1");
}

void QuorVessaLauncherApp::setUp(QApplication& application) {
    // Fusion with its own palette is light whatever the desktop's colour scheme.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
        application.setPalette(style->standardPalette());
    }
    QApplication::setApplicationDisplayName(windowTitle);
    ScrollAreaAccessibility::install();
}

QuorVessaLauncherApp::QuorVessaLauncherApp(const TransportOptions& transportOptions)
    : client(std::nullopt, nullptr, transportOptions), installer(nullptr, transportOptions),
      mainWindow(std::make_unique<QMainWindow>()) {
    QApplication::setQuitOnLastWindowClosed(appDelegate.applicationShouldTerminateAfterLastWindowClosed());

    mainWindow->setWindowTitle(windowTitle);
    mainView = new LauncherView(client, installer);
    mainView->setMinimumSize(minimumContentSize);
    mainWindow->setCentralWidget(mainView);

    // No command opens a second window: the menu bar holds only Help.
    QMenu* help = mainWindow->menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("help"));
    help->addAction(helpItemTitle, [] { openProductPage(ServiceSettings::productWebPage); });
    // The default size is the content's: a menu bar inside the window comes on top of it.
    mainWindow->resize(defaultWindowSize);
    mainWindow->layout()->activate();
    mainWindow->resize(defaultWindowSize + (mainWindow->size() - mainView->size()));
}

QuorVessaLauncherApp::~QuorVessaLauncherApp() {
    // The view observes the client and the installer: it goes first.
    mainWindow.reset();
}

void QuorVessaLauncherApp::start() {
    appDelegate.applicationDidFinishLaunching(*mainWindow);
}

void QuorVessaLauncherApp::openProductPage(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        Workspace::current().openURL(url);
}
