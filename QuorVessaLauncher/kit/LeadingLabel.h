#pragma once

#include <QLabel>

// A wrapping label of plain text with extra leading between its lines. The text is shown exactly as given:
// nothing in it is read as markup.
class LeadingLabel : public QLabel {
    Q_OBJECT

public:
    explicit LeadingLabel(qreal leading, QWidget* parent = nullptr);

    void setPlainText(const QString& text);
    QString plainText() const { return m_text; }
    qreal leading() const { return m_leading; }

    // As high as its lines: the leading below the last line is no part of it.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int withoutLastLeading(int height) const;

    qreal m_leading;
    QString m_text;
};
