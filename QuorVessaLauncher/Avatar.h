#pragma once

#include <QColor>
#include <QLabel>

// An account's initials centred on a faintly tinted disc, the text in the full tint.
class Avatar final : public QLabel {
    Q_OBJECT

public:
    Avatar(int diameter, const QFont& font, const QColor& tint, qreal fillOpacity, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill;
};
