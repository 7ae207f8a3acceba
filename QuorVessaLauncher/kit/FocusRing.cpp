#include "FocusRing.h"

#include "ContinuousRoundedRect.h"
#include "QuorPalette.h"

#include <QPainter>

namespace {

constexpr qreal ringWidth = 2;
constexpr qreal separatorWidth = 1;

} // namespace

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QuorPalette::teal(), ringWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = ringWidth / 2;
    painter.drawPath(continuousRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset));
    // A white line inside the tint keeps the ring visible on a face of the tint itself.
    painter.setPen(QPen(QuorPalette::white(), separatorWidth));
    const qreal inner = ringWidth + separatorWidth / 2;
    painter.drawPath(continuousRoundedRect(rect.adjusted(inner, inner, -inner, -inner), radius - inner));
    painter.restore();
}
