#include "LauncherView.h"
#include "ViewLayout.h"

#include <QVBoxLayout>

QWidget* LauncherView::accountView() {
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("account"));
    auto* layout = column(screen, 24);
    layout->addWidget(header(Copy::account, std::nullopt));
    return screen;
}
