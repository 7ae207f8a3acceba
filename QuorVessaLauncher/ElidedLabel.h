#pragma once

#include <QLabel>

// One line of plain text that ends in an ellipsis when the text is wider than the line; however long the text,
// it never widens what holds it. The whole text stays its name for a screen reader.
class ElidedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QFont& font, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString full;
};
