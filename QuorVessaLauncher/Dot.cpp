/*
 * Paints a disc that fills its fixed-size widget and repaints when the colour is replaced.
 */
#include "Dot.h"

#include <QPainter>

Dot::Dot(int diameter, const QColor& color, QWidget* parent) : QWidget(parent), colour(color) {
    setFixedSize(diameter, diameter);
}

void Dot::setColor(const QColor& color) {
    colour = color;
    update();
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen there is no outline around the fill.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(rect()));
}
