#pragma once

#include <QWidget>

class QLabel;

// A caption above a boxed input: the content (in practice a line edit) loses its own frame and sits in a white
// rounded box with a thin outline. The caption is also the content's name for a screen reader.
class QuorField : public QWidget {
    Q_OBJECT

public:
    QuorField(const QString& label, QWidget* content, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const;
    QWidget* content() const { return m_content; }

private:
    QLabel* m_label;
    QWidget* m_content;
};
