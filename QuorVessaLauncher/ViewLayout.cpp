/*
 * Makes the layouts, labels and colours that the screens are put together from. column() and row()
 * install a layout on their owner, while padded() and the label helpers return widgets without a
 * parent, which the caller has to place. Colours are set through widget palettes.
 */
#include "ViewLayout.h"

#include "LeadingLabel.h"
#include "QuorPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

// The owner must not have a layout yet: Qt keeps the first and refuses a second.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    // Without this the margins would come from the style.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* padded(QWidget* content, int left, int top, int right, int bottom) {
    auto* box = new QWidget;
    auto* layout = column(box, 0);
    layout->setContentsMargins(left, top, right, bottom);
    // The box becomes the content's parent, so hiding or deleting the box does the same to the
    // content.
    layout->addWidget(content);
    return box;
}

void fill(QWidget* widget, const QColor& background, const QColor& text) {
    // Qt fills the background from the palette's Window colour only with this on.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // A label inside a button draws in the button's text role.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        // Sets the role for all states, so the disabled shade has to follow it.
        palette.setColor(role, color);
        palette.setColor(QPalette::Disabled, role, disabledColor(color));
    }
    widget->setPalette(palette);
}

QColor disabledColor(const QColor& color) {
    // Scales the colour's own alpha: 0.5 becomes 0.2.
    return QuorPalette::withOpacity(color, color.alphaF() * 0.4);
}

QLabel* textLabel(const QFont& font, const QColor& color) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

LeadingLabel* wrappingLabel(const QFont& font, const QColor& color, qreal leading) {
    auto* label = new LeadingLabel(leading);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}
