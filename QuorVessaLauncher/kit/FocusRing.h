#pragma once

#include <QMargins>
#include <QRectF>

class QPainter;

// The ring that marks the control holding the keyboard focus: the window's tint, 2 wide, just inside the
// control's own rounded shape, with a thin white line inside it.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius);

// The margin a control without a face keeps around its label, so that the label does not cover the ring.
inline constexpr QMargins focusRingRoom(4, 2, 4, 2);
