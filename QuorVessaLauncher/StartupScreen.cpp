/*
 * Stacks a mark, a line of text and a progress bar in a centred column, with the text set by the
 * function given to onRedraw.
 */
#include "LauncherView.h"
#include "QuorFont.h"
#include "QuorMark.h"
#include "QuorPalette.h"
#include "ViewLayout.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

QWidget* LauncherView::startupView() {
    // Made without a parent, so the caller has to place it.
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("startup"));
    auto* layout = column(screen, 24);
    layout->setContentsMargins(0, 170, 0, 170);
    layout->addWidget(new QuorMark(72), 0, Qt::AlignHCenter);
    QLabel* checking = textLabel(quorFont(23, QFont::Medium), QuorPalette::ink());
    layout->addWidget(checking, 0, Qt::AlignHCenter);
    auto* indicator = new QProgressBar;
    // A range from 0 to 0 makes Qt show a busy bar without a value.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(96, 6);
    layout->addWidget(indicator, 0, Qt::AlignHCenter);
    onRedraw(screen, [this, checking] { checking->setText(t(Copy::checking)); });
    return screen;
}
