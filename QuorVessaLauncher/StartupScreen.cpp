#include "KitPlaceholder.h"
#include "LauncherView.h"
#include "TextLabel.h"

#include <QProgressBar>
#include <QVBoxLayout>

QWidget* LauncherView::startupView() {
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("startup"));
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 170, 0, 170);
    layout->setSpacing(24);
    layout->addWidget(quorMark(72), 0, Qt::AlignHCenter);
    auto* checking = new TextLabel(23, QFont::Medium, QuorPalette::ink);
    checking->setAlignment(Qt::AlignHCenter);
    layout->addWidget(checking, 0, Qt::AlignHCenter);
    auto* indicator = new QProgressBar;
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(96, 6);
    layout->addWidget(indicator, 0, Qt::AlignHCenter);
    onRedraw(screen, [this, checking] { checking->setPlainText(t(Copy::checking)); });
    return screen;
}
