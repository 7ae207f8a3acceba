/*
 * Puts one widget in a padded layout and paints a rounded face behind it. Adding the content to
 * the layout makes it a child of the card, so it is deleted with the card. A card from quorCard
 * has no parent yet, and the caller must place it in one or delete it.
 */
#include "QuorCard.h"

#include "ContinuousRoundedRect.h"
#include "QuorPalette.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr qreal cardRadius = 18;

} // namespace

QuorCard::QuorCard(QWidget* content, int padding, QWidget* parent) : QWidget(parent), m_content(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    layout->addWidget(content);
}

void QuorCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(rect(), cardRadius), QuorPalette::white());
    QPen outline(QuorPalette::withOpacity(QuorPalette::line(), 0.65), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius));
}

QuorCard* quorCard(QWidget* content, int padding) {
    return new QuorCard(content, padding);
}
