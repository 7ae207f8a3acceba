#pragma once

#include "LauncherAppDelegate.h"
#include "LicenseClient.h"
#include "ProductInstaller.h"
#include "TransportOptions.h"

#include <QSize>
#include <QString>

#include <memory>

class LauncherView;
class QApplication;
class QMainWindow;

// The application: one service client and one installer, made once and kept for the life of the process, and
// its one window holding the main view.
class QuorVessaLauncherApp final {
public:
    inline static const QString windowTitle = QStringLiteral("Quor Vessa Launcher");
    inline static const QString helpItemTitle = QStringLiteral("Quor Vessa");
    static constexpr QSize defaultWindowSize{1180, 790};
    static constexpr QSize minimumContentSize{1020, 720};

    // Chooses Qt's own event dispatcher over GLib's for every thread: the download receives at close to the
    // speed of a command-line client with it, and nothing the launcher uses needs GLib's loop. Call before the
    // application object exists.
    static void chooseEventDispatcher();

    // Gives the application its light look, whatever the desktop's theme. Call once, before any window exists.
    static void setUp(QApplication& application);

    // The transport options are the tests' only way to another proxy or CA.
    explicit QuorVessaLauncherApp(const TransportOptions& transportOptions = {});
    ~QuorVessaLauncherApp();

    // Shows the window in front.
    void start();

    // Opens the product's web page with the desktop's handler; an address that is no URL does nothing.
    static void openProductPage(const QString& address);

    QMainWindow& window() const { return *mainWindow; }
    LauncherView& view() const { return *mainView; }

private:
    LauncherAppDelegate appDelegate;
    LicenseClient client;
    ProductInstaller installer;
    std::unique_ptr<QMainWindow> mainWindow;
    LauncherView* mainView = nullptr;
};
