#include "LauncherView.h"
#include "ViewLayout.h"

#include <QVBoxLayout>

QWidget* LauncherView::libraryView() {
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("library"));
    auto* layout = column(screen, 24);
    layout->addWidget(header(Copy::readyToCreate, Copy::productsBody));
    return screen;
}
