#pragma once

#include <QWidget>

// A white card with large continuous corners and a faint outline, padded around its content.
class QuorCard : public QWidget {
    Q_OBJECT

public:
    QuorCard(QWidget* content, int padding, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
};

// Wraps the content as a card; the card owns it.
QuorCard* quorCard(QWidget* content, int padding);
