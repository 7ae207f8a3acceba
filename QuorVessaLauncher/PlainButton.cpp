/*
 * Puts a symbol and a text into a centred row on a button that paints nothing of its own but a
 * focus ring. Both parts start hidden and setLabel shows those it is given, so a new button stays
 * blank until then.
 */
#include "PlainButton.h"

#include "FocusRing.h"
#include "SymbolLabel.h"
#include "ViewLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

PlainButton::PlainButton(const QFont& font, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), symbol(new SymbolLabel), text(textLabel(font, color)) {
    setFont(font);
    setTextColor(this, color);
    auto* layout = row(this, 6);
    // Room for the focus ring around the label, which stays in the middle of a larger button.
    layout->setContentsMargins(focusRingRoom);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    layout->addWidget(text);
    for (QWidget* part : {static_cast<QWidget*>(symbol), static_cast<QWidget*>(text)}) {
        // Presses go to the button itself and not to the part under the pointer.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        part->hide();
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // A click does not give the button the focus, so the ring does not appear after one.
    setFocusPolicy(Qt::TabFocus);
}

void PlainButton::paintEvent(QPaintEvent*) {
    if (!hasFocus())
        return;
    QPainter painter(this);
    paintFocusRing(painter, rect(), 5);
}

void PlainButton::setLabel(const QString& label, const QString& symbolName) {
    text->setText(label);
    text->setVisible(!label.isEmpty());
    symbol->setSymbol(symbolName);
    symbol->setVisible(!symbolName.isEmpty());
    // The tooltip is read at this moment, so changing it later leaves the name as it was.
    setAccessibleName(label.isEmpty() ? toolTip() : label);
}

QString PlainButton::labelText() const {
    return text->text();
}
