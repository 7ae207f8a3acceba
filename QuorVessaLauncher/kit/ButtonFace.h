#pragma once

#include <QColor>
#include <QFont>
#include <optional>

// What a button style fixes: the label's font and colour, the padding around it and the face behind it. A face
// has a pressed look and no disabled look.
struct ButtonFace {
    QFont font;
    QColor textColor;
    int horizontalPadding = 0;
    int verticalPadding = 0;
    QColor background;
    QColor pressedBackground;
    std::optional<QColor> outline;
};

inline constexpr qreal buttonCornerRadius = 10;
