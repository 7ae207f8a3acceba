#pragma once

#include <QPainterPath>
#include <QRectF>

// A rounded rectangle whose corners ease into the straight edges (a squircle-like curve) instead of meeting them
// with a circular arc. Every card, button, field and tag is shaped by it. A radius too large for the
// rectangle's shorter side gives a capsule.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);
