#include "LauncherView.h"

#include <QVBoxLayout>

// The sidebar's content: brand header, destinations and footer, filled into the frame's navy column.
void LauncherView::sidebar(QVBoxLayout& column) {
    Q_UNUSED(column);
}
