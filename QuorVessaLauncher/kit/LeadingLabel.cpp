#include "LeadingLabel.h"

LeadingLabel::LeadingLabel(qreal leading, QWidget* parent) : QLabel(parent), m_leading(leading) {
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    // From the top: the box ends where the last line does, before the leading the layout adds below it.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

int LeadingLabel::heightForWidth(int width) const {
    return withoutLastLeading(QLabel::heightForWidth(width));
}

QSize LeadingLabel::sizeHint() const {
    const QSize size = QLabel::sizeHint();
    return {size.width(), withoutLastLeading(size.height())};
}

QSize LeadingLabel::minimumSizeHint() const {
    const QSize size = QLabel::minimumSizeHint();
    return {size.width(), withoutLastLeading(size.height())};
}

int LeadingLabel::withoutLastLeading(int height) const {
    // The text layout adds the leading below every line, the last one included.
    return m_text.isEmpty() ? height : std::max(0, height - qRound(m_leading));
}

void LeadingLabel::setPlainText(const QString& text) {
    m_text = text;
    setText(QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; line-height:%1px; "
                           "-qt-line-height-type:line-distance;\">%2</p>")
                .arg(m_leading)
                .arg(text.toHtmlEscaped()));
    setAccessibleName(text);
}
