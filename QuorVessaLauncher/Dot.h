/*
 * Declares a painted widget whose only state of its own is a colour that can be read and replaced.
 */
#pragma once

#include <QColor>
#include <QWidget>

// A filled circle of a fixed diameter.
class Dot final : public QWidget {
    Q_OBJECT

public:
    Dot(int diameter, const QColor& color, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour;
};
