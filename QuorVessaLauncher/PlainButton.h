#pragma once

#include <QAbstractButton>

class QLabel;
class SymbolLabel;

// A button without a bezel: only its label shows, an optional symbol beside an optional text.
class PlainButton final : public QAbstractButton {
    Q_OBJECT

public:
    PlainButton(const QFont& font, const QColor& color, QWidget* parent = nullptr);

    // The text, or the tooltip of a symbol alone, is the name a screen reader announces.
    void setLabel(const QString& text, const QString& symbol = {});
    QString labelText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SymbolLabel* symbol;
    QLabel* text;
};
