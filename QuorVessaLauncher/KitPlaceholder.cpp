/*
 * Returns plain Qt widgets without a parent, so the caller has to place them in a layout or
 * otherwise own them.
 */
#include "KitPlaceholder.h"

#include <QVBoxLayout>

QWidget* quorCard(QWidget* content, int padding) {
    auto* card = new QWidget;
    // Without auto-fill the Window colour set below would not be painted.
    card->setAutoFillBackground(true);
    QPalette palette = card->palette();
    palette.setColor(QPalette::Window, Qt::white);
    card->setPalette(palette);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(padding, padding, padding, padding);
    // The layout makes the card the content's parent, so both are destroyed together.
    layout->addWidget(content);
    return card;
}

QWidget* quorMark(int size) {
    auto* mark = new QWidget;
    mark->setFixedSize(size, size);
    return mark;
}

QPushButton* quorSecondaryButton(bool) {
    return new QPushButton;
}

QLabel* symbolLabel(const QString&, int size, const QColor&) {
    auto* label = new QLabel;
    label->setFixedSize(size, size);
    return label;
}
