#pragma once

#include <QRectF>
#include <QWidget>

// The brand mark: a gradient tile with the monogram stroked on it, a square of the given side.
class QuorMark : public QWidget {
    Q_OBJECT

public:
    struct Geometry {
        qreal cornerRadius;
        qreal strokeWidth;
        QRectF glyphRect;
    };

    explicit QuorMark(qreal size, QWidget* parent = nullptr);

    // The mark's measures for a side, in a square whose top-left corner is the origin.
    static Geometry geometry(qreal size);
    static void paint(QPainter& painter, const QRectF& square);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
};
