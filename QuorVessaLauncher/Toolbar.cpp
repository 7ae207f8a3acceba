#include "LauncherView.h"

#include <QHBoxLayout>

// The toolbar's content: title, activity, connection state and the language menu, filled into the frame's row.
void LauncherView::toolbar(QHBoxLayout& row) {
    Q_UNUSED(row);
}
