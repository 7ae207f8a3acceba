#pragma once

#include <QFont>

// The application's default family at a pixel size and weight, with optional tracking (extra space between
// letters, negative to draw them closer). The desktop has no rounded design: the default family serves for it.
QFont quorFont(int pixelSize, QFont::Weight weight = QFont::Normal, qreal tracking = 0);
// The desktop's fixed-pitch family, set the same way.
QFont quorMonospacedFont(int pixelSize, QFont::Weight weight = QFont::Normal, qreal tracking = 0);
