#include "ContinuousRoundedRect.h"

#include <QTransform>
#include <algorithm>

namespace {

// How far along each edge the eased corner reaches, as a multiple of the radius.
constexpr qreal continuousReach = 1.52866483;

// One corner in units of the radius, from its point on the top edge to its point on the right edge, for a corner
// at the origin with the rectangle below and to the left (x grows to the right, y downwards).
void addTopRightCorner(QPainterPath& path, const QTransform& place, qreal r) {
    auto at = [&](qreal x, qreal y) { return place.map(QPointF(-x * r, y * r)); };
    path.cubicTo(at(1.08849323, 0), at(0.86840689, 0.02185359), at(0.66993427, 0.06549600));
    path.lineTo(at(0.63149399, 0.07491100));
    path.cubicTo(at(0.37282392, 0.16905899), at(0.16905883, 0.37282401), at(0.07491100, 0.63149399));
    path.lineTo(at(0.06549600, 0.66993427));
    path.cubicTo(at(0.02185359, 0.86840689), at(0, 1.08849323), at(0, continuousReach));
}

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal shorter = std::min(rect.width(), rect.height());
    const qreal r = std::max<qreal>(radius, 0);
    if (r * continuousReach > shorter / 2) {
        // The eased corners would overlap: round with arcs, at most to a capsule.
        const qreal arc = std::min(r, shorter / 2);
        path.addRoundedRect(rect, arc, arc);
        return path;
    }
    if (qFuzzyIsNull(r)) {
        path.addRect(rect);
        return path;
    }
    // Each corner is the top-right one turned into place: a quarter turn per corner, clockwise.
    const QTransform topRight = QTransform::fromTranslate(rect.right(), rect.top());
    const QTransform bottomRight = QTransform(0, 1, -1, 0, rect.right(), rect.bottom());
    const QTransform bottomLeft = QTransform(-1, 0, 0, -1, rect.left(), rect.bottom());
    const QTransform topLeft = QTransform(0, -1, 1, 0, rect.left(), rect.top());
    path.moveTo(rect.left() + r * continuousReach, rect.top());
    path.lineTo(rect.right() - r * continuousReach, rect.top());
    addTopRightCorner(path, topRight, r);
    path.lineTo(rect.right(), rect.bottom() - r * continuousReach);
    addTopRightCorner(path, bottomRight, r);
    path.lineTo(rect.left() + r * continuousReach, rect.bottom());
    addTopRightCorner(path, bottomLeft, r);
    path.lineTo(rect.left(), rect.top() + r * continuousReach);
    addTopRightCorner(path, topLeft, r);
    path.closeSubpath();
    return path;
}
