#include "LeadingLabel.h"

LeadingLabel::LeadingLabel(qreal leading, QWidget* parent) : QLabel(parent), m_leading(leading) {
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void LeadingLabel::setPlainText(const QString& text) {
    m_text = text;
    setText(QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; line-height:%1px; "
                           "-qt-line-height-type:line-distance;\">%2</p>")
                .arg(m_leading)
                .arg(text.toHtmlEscaped()));
    setAccessibleName(text);
}
