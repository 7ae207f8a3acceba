/*
 * Paints a decorative scene in layers: a gradient ground, a grid, a diamond with two fainter
 * copies below it, a line from the top edge, a glow, a dot and a caption. The order matters, since
 * later layers cover earlier ones: the dot hides the end of the line. geometry derives the
 * positions from the size alone and paint draws them from the origin, so the scene can be painted
 * without a widget. paintEvent adds only the rounded clip.
 */
#include "VessaArtwork.h"

#include "ContinuousRoundedRect.h"
#include "QuorFont.h"
#include "QuorPalette.h"
#include "Symbols.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace {

constexpr qreal glowDiameter = 110;
constexpr qreal glowBlurRadius = 25;
constexpr qreal dotDiameter = 5;
constexpr qreal captionPadding = 20;
constexpr qreal captionSpacing = 8;
constexpr qreal captionSymbolSize = 14;
const auto captionText = QStringLiteral("QUOR / VESSA");

// Both ends count: a line lies at 0, and one at the extent itself if that is a multiple of the
// step. Multiplying instead of adding up keeps rounding errors from growing along the row.
QList<qreal> linesUpTo(qreal extent) {
    QList<qreal> lines;
    for (int step = 0; step * VessaArtwork::gridStep <= extent; ++step)
        lines.append(step * VessaArtwork::gridStep);
    return lines;
}

QPainterPath diamond(const QPointF& centre, qreal r) {
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - r);
    path.lineTo(centre.x() + r, centre.y());
    path.lineTo(centre.x(), centre.y() + r);
    path.lineTo(centre.x() - r, centre.y());
    path.closeSubpath();
    return path;
}

void strokePath(QPainter& painter, const QPainterPath& path, const QColor& color, qreal width) {
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// A disc seen through a Gaussian blur: full inside, half at its edge, gone three deviations out.
QRadialGradient blurredDisc(const QPointF& centre, qreal radius, qreal blurRadius, const QColor& color) {
    // For a radius of 55 and a blur of 25 the deviation is 12.5 and the gradient ends at 92.5.
    const qreal deviation = blurRadius / 2;
    const qreal outer = radius + 3 * deviation;
    QRadialGradient gradient(centre, outer);
    constexpr int stops = 16;
    for (int stop = 0; stop <= stops; ++stop) {
        const qreal distance = outer * stop / stops;
        // Half of erfc is the share of the blur that still falls on the disc: 0.5 at the edge,
        // about 0.84 one deviation inside it and 0.16 one deviation outside.
        const qreal coverage = 0.5 * std::erfc((distance - radius) / (deviation * std::sqrt(2.0)));
        // withOpacity replaces the alpha, so the colour's own alpha is multiplied in here: at 0.09
        // the edge of the disc gets 0.045.
        gradient.setColorAt(qreal(stop) / stops, QuorPalette::withOpacity(color, color.alphaF() * coverage));
    }
    return gradient;
}

void paintCaption(QPainter& painter, const QSizeF& size) {
    const QColor captionColour = QuorPalette::withOpacity(QuorPalette::white(), 0.65);
    const QFont font = quorMonospacedFont(9, QFont::Medium, 2);
    const QFontMetricsF metrics(font);
    // The row is as high as the taller of text and dot, and both are centred on the same line.
    const qreal rowHeight = std::max(metrics.height(), dotDiameter);
    const qreal rowCentre = captionPadding + rowHeight / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QuorPalette::mint());
    painter.drawEllipse(QPointF(captionPadding + dotDiameter / 2, rowCentre), dotDiameter / 2, dotDiameter / 2);
    painter.setFont(font);
    painter.setPen(captionColour);
    const qreal textLeft = captionPadding + dotDiameter + captionSpacing;
    // drawText takes the baseline, so the ascent is added to the top of the text. With a height of
    // 12 and an ascent of 9, the centre is at 26 and the baseline at 29.
    painter.drawText(QPointF(textLeft, rowCentre - metrics.height() / 2 + metrics.ascent()), captionText);
    const QRectF symbolBox(size.width() - captionPadding - captionSymbolSize,
                           size.height() - captionPadding - captionSymbolSize, captionSymbolSize, captionSymbolSize);
    Symbols::draw(painter, "viewfinder", symbolBox, captionColour, captionSymbolSize, QFont::ExtraLight);
}

} // namespace

VessaArtwork::VessaArtwork(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void VessaArtwork::setClipRadius(qreal radius) {
    m_clipRadius = radius;
    update();
}

VessaArtwork::Geometry VessaArtwork::geometry(const QSizeF& size) {
    const qreal w = size.width();
    const qreal h = size.height();
    // The shorter side sets the diamond, which keeps it inside the area at any proportions. For
    // 400 by 300 the half diagonal is 87, the centre (200, 150), the dot (200, 63) and the glow
    // (200, 90).
    const qreal r = 0.29 * std::min(w, h);
    const QPointF centre(w / 2, h / 2);
    return {
        .verticalLines = linesUpTo(w),
        .horizontalLines = linesUpTo(h),
        .diamondCentre = centre,
        .halfDiagonal = r,
        .glowCentre = centre - QPointF(0, 0.2 * h),
        .dotCentre = centre - QPointF(0, r),
    };
}

void VessaArtwork::paint(QPainter& painter, const QSizeF& size) {
    const Geometry measures = geometry(size);
    const QRectF area(QPointF(0, 0), size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient background(area.topLeft(), area.bottomRight());
    background.setColorAt(0, QuorPalette::navyRaised());
    background.setColorAt(1, QuorPalette::navy());
    painter.fillRect(area, background);

    // All lines go into one path that is stroked once, so the translucent white does not add up
    // where they cross.
    QPainterPath grid;
    for (qreal x : measures.verticalLines) {
        grid.moveTo(x, 0);
        grid.lineTo(x, size.height());
    }
    for (qreal y : measures.horizontalLines) {
        grid.moveTo(0, y);
        grid.lineTo(size.width(), y);
    }
    strokePath(painter, grid, QuorPalette::withOpacity(QuorPalette::white(), 0.045), 0.5);

    const QPainterPath shape = diamond(measures.diamondCentre, measures.halfDiagonal);
    strokePath(painter, shape, QuorPalette::withOpacity(QuorPalette::mint(), 0.9), 1.6);
    // Counting starts at 1 because the diamond itself stands at offset 0.
    for (int echo = 1; echo <= 2; ++echo)
        strokePath(painter, shape.translated(0, echo * echoStep), QuorPalette::withOpacity(QuorPalette::mint(), 0.18),
                   1);
    QPainterPath plumb;
    plumb.moveTo(measures.diamondCentre.x(), 0);
    plumb.lineTo(measures.dotCentre);
    strokePath(painter, plumb, QuorPalette::withOpacity(QuorPalette::mint(), 0.65), 1);

    const qreal glowRadius = glowDiameter / 2;
    const QRadialGradient glow = blurredDisc(measures.glowCentre, glowRadius, glowBlurRadius,
                                             QuorPalette::withOpacity(QuorPalette::mint(), 0.09));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    // The ellipse reaches to the gradient's outer radius, not the disc's; stopping at the disc
    // would cut the fade off with a hard edge.
    const qreal glowReach = glow.radius();
    painter.drawEllipse(measures.glowCentre, glowReach, glowReach);

    // The pen is still off from the glow, so the dot gets no outline.
    painter.setBrush(QuorPalette::mint());
    painter.drawEllipse(measures.dotCentre, dotDiameter / 2, dotDiameter / 2);

    paintCaption(painter, size);
    painter.restore();
}

void VessaArtwork::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The clip is set before paint saves the painter, so it holds for every layer. With a radius
    // of zero or less the corners stay square.
    if (m_clipRadius > 0)
        painter.setClipPath(continuousRoundedRect(rect(), m_clipRadius));
    paint(painter, size());
}
