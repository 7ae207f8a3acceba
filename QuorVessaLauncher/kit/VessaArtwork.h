#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

// The decorative technical drawing of the welcome column: grid, diamond with its echoes, plumb line, glow, dot and
// caption, all measured from the size the widget is given.
class VessaArtwork : public QWidget {
    Q_OBJECT

public:
    struct Geometry {
        QList<qreal> verticalLines;
        QList<qreal> horizontalLines;
        QPointF diamondCentre;
        qreal halfDiagonal;
        QPointF glowCentre;
        QPointF dotCentre;
    };

    static constexpr qreal gridStep = 24;
    static constexpr qreal echoStep = 14;

    explicit VessaArtwork(QWidget* parent = nullptr);

    // Corner radius of the continuous rounded rectangle the picture is clipped to; 0 keeps it square.
    void setClipRadius(qreal radius);

    static Geometry geometry(const QSizeF& size);
    static void paint(QPainter& painter, const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_clipRadius = 0;
};
