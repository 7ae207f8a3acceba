/*
 * Builds a button whose label is made of child widgets and whose face is painted behind them. Both
 * public constructors turn a style into a ButtonFace and pass it to the private one, which lays
 * out the row and applies the face through setFace. The size follows from the layout: the face's
 * padding plus the parts that are visible. Painting and hit testing use the same rounded shape, so
 * the area that reacts matches the area that is drawn.
 */
#include "QuorButton.h"

#include "ContinuousRoundedRect.h"
#include "FocusRing.h"
#include "SymbolLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

constexpr int labelSpacing = 6;

} // namespace

QuorButton::QuorButton(QuorPrimaryStyle style, QWidget* parent) : QuorButton(style.face(), parent) {}

QuorButton::QuorButton(QuorSecondaryStyle style, QWidget* parent) : QuorButton(style.face(), parent) {}

QuorButton::QuorButton(const ButtonFace& face, QWidget* parent)
    : QAbstractButton(parent), m_row(new QHBoxLayout(this)), m_leadingSymbol(new SymbolLabel), m_text(new QLabel),
      m_trailingSymbol(new SymbolLabel) {
    m_row->setSpacing(labelSpacing);
    m_row->addWidget(m_leadingSymbol);
    m_row->addWidget(m_text);
    // The stretch takes up spare width, so a trailing symbol moves to the far end when the button
    // is wider than its parts.
    m_row->addStretch();
    m_row->addWidget(m_trailingSymbol);
    for (QWidget* part : {static_cast<QWidget*>(m_leadingSymbol), static_cast<QWidget*>(m_text),
                          static_cast<QWidget*>(m_trailingSymbol)}) {
        // The button takes the presses; its parts only show.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A hidden part takes no room in the row; setLabel and setTrailingSymbol show it once it
        // has something to show.
        part->hide();
    }
    m_text->setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reached by Tab; a click leaves the focus where the user was typing.
    setFocusPolicy(Qt::TabFocus);
    setFace(face);
}

void QuorButton::setFace(const ButtonFace& face) {
    m_face = face;
    // The child label and symbols inherit font and palette from the button, which is how one face
    // reaches all of them.
    setFont(face.font);
    QPalette colours = palette();
    // One colour for every state: a disabled button looks like an enabled one.
    colours.setColor(QPalette::WindowText, face.textColor);
    colours.setColor(QPalette::ButtonText, face.textColor);
    setPalette(colours);
    m_row->setContentsMargins(face.horizontalPadding, face.verticalPadding, face.horizontalPadding,
                              face.verticalPadding);
    update();
}

void QuorButton::setLabel(const QString& text, const QString& symbol) {
    m_text->setText(text);
    m_text->setVisible(!text.isEmpty());
    m_leadingSymbol->setSymbol(symbol);
    m_leadingSymbol->setVisible(!symbol.isEmpty());
    setAccessibleName(text);
}

void QuorButton::setTrailingSymbol(const QString& symbol) {
    m_trailingSymbol->setSymbol(symbol);
    m_trailingSymbol->setVisible(!symbol.isEmpty());
}

QString QuorButton::labelText() const {
    return m_text->text();
}

void QuorButton::paintFace(QPainter& painter, const QRectF& rect, const ButtonFace& face, bool pressed) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(rect, buttonCornerRadius),
                     pressed ? face.pressedBackground : face.background);
    if (face.outline) {
        painter.setPen(QPen(*face.outline, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen 1 wide straddles its path, so the half-pixel inset keeps it inside: for a width of
        // 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
        painter.drawPath(continuousRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), buttonCornerRadius));
    }
    painter.restore();
}

void QuorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFace(painter, rect(), m_face, isDown());
    if (hasFocus())
        paintFocusRing(painter, rect(), buttonCornerRadius);
}

bool QuorButton::hitButton(const QPoint& position) const {
    return continuousRoundedRect(rect(), buttonCornerRadius).contains(position);
}
