/*
 * Keeps the text as it was given beside what the label displays. When wrapping() asks for extra
 * line spacing, the label switches to rich text and setPlainText wraps the escaped text in a block
 * with that spacing.
 */
#include "TextLabel.h"

TextLabel::TextLabel(int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent) : QLabel(parent) {
    QFont face = font();
    face.setPixelSize(pixelSize);
    face.setWeight(weight);
    setFont(face);
    setColour(colour);
    setTextFormat(Qt::PlainText);
}

TextLabel& TextLabel::wrapping(qreal spacing) {
    lineSpacing = spacing;
    setWordWrap(true);
    setTextFormat(lineSpacing > 0 ? Qt::RichText : Qt::PlainText);
    // Renders a text set earlier again, since the format may have changed.
    setPlainText(shown);
    return *this;
}

TextLabel& TextLabel::tracking(qreal spacing) {
    QFont face = font();
    face.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    setFont(face);
    return *this;
}

TextLabel& TextLabel::selectable() {
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    return *this;
}

void TextLabel::setColour(const QColor& colour) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    setPalette(palette);
}

void TextLabel::setPlainText(const QString& text) {
    shown = text;
    // Readers get the original text, not the markup.
    setAccessibleName(text);
    if (textFormat() != Qt::RichText) {
        setText(text);
        return;
    }
    // Extra leading needs the rich-text block format; the text itself is escaped.
    QString escaped = text.toHtmlEscaped();
    // Must follow the escaping, which would otherwise turn the inserted tags into visible text.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    setText(QStringLiteral("<div style=\"line-height:%1px; -qt-line-height-type:line-distance;\">%2</div>")
                .arg(lineSpacing)
                .arg(escaped));
}
