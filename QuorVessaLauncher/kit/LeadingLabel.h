#pragma once

#include <QLabel>

// A wrapping label of plain text with extra leading (space added below each line). The text is shown exactly as
// given: nothing in it is read as markup.
class LeadingLabel : public QLabel {
    Q_OBJECT

public:
    explicit LeadingLabel(qreal leading, QWidget* parent = nullptr);

    void setPlainText(const QString& text);
    QString plainText() const { return m_text; }
    qreal leading() const { return m_leading; }

private:
    qreal m_leading;
    QString m_text;
};
