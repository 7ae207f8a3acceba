#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class SymbolLabel;

// A small tinted label on a capsule: an optional symbol and a text.
class CapsuleTag : public QWidget {
    Q_OBJECT

public:
    CapsuleTag(const QString& text, const QString& symbol, const QColor& tint, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QColor tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
    SymbolLabel* m_symbol;
    QLabel* m_text;
};
