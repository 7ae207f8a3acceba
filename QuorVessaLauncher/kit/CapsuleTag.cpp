/*
 * Shows a short text with an optional symbol on a rounded background, all in shades of one tint.
 * The label holds the text, so setText() and text() go straight to it.
 */
#include "CapsuleTag.h"

#include "ContinuousRoundedRect.h"
#include "QuorFont.h"
#include "QuorPalette.h"
#include "SymbolLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

CapsuleTag::CapsuleTag(const QString& text, const QString& symbol, const QColor& tint, QWidget* parent)
    : QWidget(parent), m_tint(tint), m_symbol(new SymbolLabel(symbol)), m_text(new QLabel) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(5);
    row->setContentsMargins(9, 5, 9, 5);
    m_symbol->setPixelSize(9);
    m_symbol->setWeight(QFont::DemiBold);
    // A hidden symbol takes up neither room nor spacing, so the text then starts at the left
    // margin.
    m_symbol->setVisible(!symbol.isEmpty());
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(quorFont(10, QFont::DemiBold));
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    QPalette colours = palette();
    // The text label has no colour of its own and inherits this one.
    colours.setColor(QPalette::WindowText, tint);
    setPalette(colours);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(text);
}

void CapsuleTag::setText(const QString& text) {
    m_text->setText(text);
}

QString CapsuleTag::text() const {
    return m_text->text();
}

void CapsuleTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A radius of half the height rounds the ends fully at any height.
    painter.fillPath(continuousRoundedRect(rect(), height() / 2.0), QuorPalette::withOpacity(m_tint, 0.09));
}
