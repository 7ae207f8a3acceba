#pragma once

#include <QPainterPath>
#include <QRectF>

// The monogram of the brand: an open path of two strokes, scaled into any rectangle (x by its width, y by its
// height). It is only ever stroked.
struct QuorGlyph {
    QPainterPath path(const QRectF& rect) const;
};
