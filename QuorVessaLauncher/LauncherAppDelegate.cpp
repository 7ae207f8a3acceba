/*
 * Shows the main window, raises it and asks for its activation.
 */
#include "LauncherAppDelegate.h"

#include <QWidget>

void LauncherAppDelegate::applicationDidFinishLaunching(QWidget& window) const {
    window.show();
    window.raise();
    window.activateWindow();
}
