#include "LauncherView.h"

#include <QWidget>

// The sign-in and account-creation screen shown while no session exists.
QWidget* LauncherView::authenticationView() {
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("authentication"));
    return screen;
}
