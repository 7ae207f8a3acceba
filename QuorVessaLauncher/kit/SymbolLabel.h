#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

// A symbol drawn as a widget. Without its own size, weight or colour it takes them from its font and its
// palette's text colour, so that a symbol beside a text matches it.
class SymbolLabel : public QWidget {
    Q_OBJECT

public:
    explicit SymbolLabel(const QString& symbol = {}, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    void setPixelSize(qreal pixelSize);
    void setWeight(QFont::Weight weight);
    void setColor(const QColor& color);

    qreal pixelSize() const;
    int weight() const;
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_symbol;
    std::optional<qreal> m_pixelSize;
    std::optional<QFont::Weight> m_weight;
    std::optional<QColor> m_color;
};
