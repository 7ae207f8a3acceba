/*
 * Builds a fixed-size label that paints its disc first and leaves the text on top to QLabel.
 */
#include "Avatar.h"

#include "QuorPalette.h"
#include "ViewLayout.h"

#include <QPainter>

Avatar::Avatar(int diameter, const QFont& font, const QColor& tint, qreal fillOpacity, QWidget* parent)
    : QLabel(parent), fill(QuorPalette::withOpacity(tint, fillOpacity)) {
    setFixedSize(diameter, diameter);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setFont(font);
    setTextColor(this, tint);
}

void Avatar::paintEvent(QPaintEvent* event) {
    {
        // The block ends this painter before QLabel opens its own, as a widget allows one active
        // painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(rect()));
    }
    QLabel::paintEvent(event);
}
