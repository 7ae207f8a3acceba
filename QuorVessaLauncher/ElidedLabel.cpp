/*
 * Keeps the whole text and cuts a shown copy from it whenever the text or the width changes.
 */
#include "ElidedLabel.h"

#include <QResizeEvent>

ElidedLabel::ElidedLabel(const QFont& font, QWidget* parent) : QLabel(parent) {
    setFont(font);
    setTextFormat(Qt::PlainText);
    // Ignored keeps the text's width out of the layout's reckoning.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    full = text;
    setAccessibleName(text);
    elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    setText(fontMetrics().elidedText(full, Qt::ElideRight, width()));
}
