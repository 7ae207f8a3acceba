#include "QuorGlyph.h"

QPainterPath QuorGlyph::path(const QRectF& rect) const {
    auto at = [&](qreal x, qreal y) { return QPointF(rect.left() + x * rect.width(), rect.top() + y * rect.height()); };
    QPainterPath path;
    path.moveTo(at(0.12, 1));
    path.lineTo(at(0.12, 0));
    path.lineTo(at(0.58, 0));
    // The control point lies beyond the right edge, which gives the bowl its fullness.
    path.quadTo(at(1.12, 0.24), at(0.58, 0.5));
    path.lineTo(at(0.12, 0.5));
    path.moveTo(at(0.5, 0.5));
    path.lineTo(at(1, 1));
    return path;
}
