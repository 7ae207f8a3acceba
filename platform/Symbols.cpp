#include "Symbols.h"

#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QTextLayout>
#include <array>
#include <utility>

namespace {

constexpr auto iconFamily = "Material Icons";
// Outlines are taken once at this size and scaled, so every size draws the same shape.
constexpr qreal referenceSize = 256;
// How far the outline moves per 100 units of weight, as a share of the pixel size: the icon font has one weight.
constexpr qreal outlineShiftPerWeightStep = 0.012;

constexpr std::array<std::pair<const char*, const char*>, 26> table{{
    {"arrow.clockwise", "refresh"},
    {"arrow.down.circle", "arrow_circle_down"},
    {"arrow.down.to.line", "download"},
    {"arrow.right", "arrow_forward"},
    {"arrow.up.right", "north_east"},
    {"checkmark", "check"},
    {"checkmark.circle.fill", "check_circle"},
    {"chevron.down", "expand_more"},
    {"clock.badge.checkmark", "pending_actions"},
    {"exclamationmark.circle.fill", "error"},
    {"globe", "language"},
    {"lock.shield", "security"},
    {"pencil.and.outline", "draw"},
    {"pencil.tip", "edit"},
    {"person.crop.circle", "account_circle"},
    {"person.crop.circle.badge.checkmark", "how_to_reg"},
    {"point.3.connected.trianglepath.dotted", "polyline"},
    {"point.topleft.down.curvedto.point.bottomright.up", "gesture"},
    {"rectangle.portrait.and.arrow.right", "logout"},
    {"slider.horizontal.3", "tune"},
    {"sparkle", "auto_awesome"},
    {"square.grid.2x2", "grid_view"},
    {"square.stack.3d.up", "layers"},
    {"viewfinder", "center_focus_weak"},
    {"wifi.exclamationmark", "wifi_off"},
    {"xmark", "close"},
}};

// The ligature's one glyph at the reference size, centred on the origin; empty when the font does not turn the
// ligature into exactly one glyph of its own.
QPainterPath shapeLigature(const QString& ligature) {
    QFont font(iconFamily);
    font.setPixelSize(int(referenceSize));
    QTextLayout layout(ligature, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.front().glyphIndexes().size() != 1)
        return {};
    const QRawFont raw = runs.front().rawFont();
    if (raw.familyName() != QLatin1String(iconFamily))
        return {};
    const quint32 glyph = runs.front().glyphIndexes().front();
    const QList<QPointF> advances = raw.advancesForGlyphIndexes({glyph});
    const qreal advance = advances.isEmpty() ? referenceSize : advances.front().x();
    QPainterPath outline = raw.pathForGlyph(glyph);
    // The icons are designed on their em box: centre that box, not the ink, so every icon sits alike.
    outline.translate(-advance / 2, (raw.ascent() - raw.descent()) / 2);
    return outline;
}

const QPainterPath& referenceOutline(const QString& name) {
    // Views draw on the main thread only, so the cache needs no lock.
    static QHash<QString, QPainterPath> outlines;
    auto found = outlines.find(name);
    if (found == outlines.end()) {
        const QString ligature = Symbols::ligature(name);
        found = outlines.insert(name, ligature.isEmpty() ? QPainterPath() : shapeLigature(ligature));
    }
    return *found;
}

} // namespace

namespace Symbols {

QString ligature(const QString& name) {
    for (const auto& [symbol, ligature] : table)
        if (name == QLatin1String(symbol))
            return QString::fromLatin1(ligature);
    return {};
}

QStringList names() {
    QStringList all;
    for (const auto& entry : table)
        all.append(QString::fromLatin1(entry.first));
    return all;
}

QPainterPath path(const QString& name, qreal pixelSize, int weight) {
    const QPainterPath& reference = referenceOutline(name);
    if (reference.isEmpty() || pixelSize <= 0)
        return {};
    QPainterPath outline = QTransform::fromScale(pixelSize / referenceSize, pixelSize / referenceSize).map(reference);
    const qreal shift = pixelSize * outlineShiftPerWeightStep * (weight - QFont::Normal) / 100.0;
    if (qFuzzyIsNull(shift))
        return outline;
    QPainterPathStroker stroker;
    stroker.setWidth(2 * qAbs(shift));
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    const QPainterPath band = stroker.createStroke(outline);
    return shift > 0 ? outline.united(band) : outline.subtracted(band);
}

void draw(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color, qreal pixelSize,
          int weight) {
    const QPainterPath outline = path(name, pixelSize, weight);
    if (outline.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center());
    painter.fillPath(outline, color);
    painter.restore();
}

} // namespace Symbols
