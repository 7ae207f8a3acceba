/*
 * Paints one symbol and works out its size, weight and colour at each use: a value set on the
 * label wins, otherwise the font or palette decides. Nothing derived is stored, so an inherited
 * change needs no copying.
 */
#include "SymbolLabel.h"

#include "Symbols.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

SymbolLabel::SymbolLabel(const QString& symbol, QWidget* parent) : QWidget(parent), m_symbol(symbol) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolLabel::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    update();
}

void SymbolLabel::setPixelSize(qreal pixelSize) {
    m_pixelSize = pixelSize;
    // The size hint depends on the pixel size, so the layout must be told; weight and colour need
    // only a repaint.
    updateGeometry();
    update();
}

void SymbolLabel::setWeight(QFont::Weight weight) {
    m_weight = weight;
    update();
}

void SymbolLabel::setColor(const QColor& color) {
    m_color = color;
    update();
}

qreal SymbolLabel::pixelSize() const {
    if (m_pixelSize)
        return *m_pixelSize;
    // A font sized in points reports a pixel size of -1, and QFontInfo then gives the size really
    // used.
    return font().pixelSize() > 0 ? font().pixelSize() : QFontInfo(font()).pixelSize();
}

int SymbolLabel::weight() const {
    return m_weight.value_or(font().weight());
}

QColor SymbolLabel::color() const {
    return m_color.value_or(palette().color(QPalette::WindowText));
}

QSize SymbolLabel::sizeHint() const {
    const int side = int(std::ceil(pixelSize()));
    return {side, side};
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Symbols::draw(painter, m_symbol, rect(), color(), pixelSize(), weight());
}

void SymbolLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
