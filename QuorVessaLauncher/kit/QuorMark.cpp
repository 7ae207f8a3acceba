/*
 * Paints a gradient tile and strokes the glyph over it, with each measure a fraction of the side.
 * The static paint works with any painter, and paintEvent hands it a square centred in the widget.
 */
#include "QuorMark.h"

#include "ContinuousRoundedRect.h"
#include "QuorGlyph.h"
#include "QuorPalette.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

QuorMark::QuorMark(qreal size, QWidget* parent) : QWidget(parent), m_size(size) {
    // Rounded up so that a fractional size still fits: 30.5 gives a widget of 31, with 0.25 left
    // on each side.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
}

QuorMark::Geometry QuorMark::geometry(qreal size) {
    // For a side of 100 the glyph starts at 22 and is 56 wide, the corner radius is 27 and the
    // stroke 7.2.
    const qreal inset = 0.22 * size;
    return {
        .cornerRadius = 0.27 * size,
        .strokeWidth = 0.072 * size,
        .glyphRect = QRectF(inset, inset, size - 2 * inset, size - 2 * inset),
    };
}

void QuorMark::paint(QPainter& painter, const QRectF& square) {
    // Only the width is read, so the rectangle must be a square.
    const Geometry measures = geometry(square.width());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(square.topLeft(), square.bottomRight());
    tile.setColorAt(0, QuorPalette::mint());
    tile.setColorAt(1, QuorPalette::markTileEnd());
    painter.fillPath(continuousRoundedRect(square, measures.cornerRadius), tile);
    QPen stroke(QuorPalette::navy(), measures.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    stroke.setMiterLimit(10);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(QuorGlyph().path(measures.glyphRect.translated(square.topLeft())));
    painter.restore();
}

void QuorMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    paint(painter, square);
}
