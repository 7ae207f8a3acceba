#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

// A text in the application's font family at a pixel size and weight, in one colour. Texts from outside are
// shown as plain text, never read as markup.
class TextLabel final : public QLabel {
    Q_OBJECT

public:
    TextLabel(int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent = nullptr);

    // Wraps onto as many lines as the text needs, with this much extra space between the lines.
    TextLabel& wrapping(qreal lineSpacing = 0);
    TextLabel& tracking(qreal spacing);
    TextLabel& selectable();
    void setColour(const QColor& colour);

    void setPlainText(const QString& text);
    const QString& plainText() const { return shown; }

private:
    qreal lineSpacing = 0;
    QString shown;
};
