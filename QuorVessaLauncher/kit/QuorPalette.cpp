/*
 * Keeps each colour in a static inside its own function and returns a reference to it, so callers
 * share one object and copy nothing. Since a colour is made when first asked for, other static
 * objects can use it while they are being set up, whatever the order. withOpacity works on a copy
 * and leaves the shared colour as it was.
 */
#include "QuorPalette.h"

namespace QuorPalette {

// Function-local statics: made on first use, and safe when two threads get there at once.
const QColor& navy() {
    static const QColor color = QColor::fromRgbF(0.055f, 0.105f, 0.16f);
    return color;
}

const QColor& navyRaised() {
    static const QColor color = QColor::fromRgbF(0.085f, 0.16f, 0.22f);
    return color;
}

const QColor& teal() {
    static const QColor color = QColor::fromRgbF(0.08f, 0.48f, 0.46f);
    return color;
}

const QColor& mint() {
    static const QColor color = QColor::fromRgbF(0.44f, 0.91f, 0.79f);
    return color;
}

const QColor& paper() {
    static const QColor color = QColor::fromRgbF(0.955f, 0.961f, 0.952f);
    return color;
}

const QColor& ink() {
    static const QColor color = QColor::fromRgbF(0.12f, 0.18f, 0.21f);
    return color;
}

const QColor& secondary() {
    static const QColor color = QColor::fromRgbF(0.41f, 0.47f, 0.48f);
    return color;
}

const QColor& line() {
    static const QColor color = QColor::fromRgbF(0.87f, 0.90f, 0.88f);
    return color;
}

const QColor& white() {
    static const QColor color = QColor::fromRgbF(1, 1, 1);
    return color;
}

const QColor& markTileEnd() {
    static const QColor color = QColor::fromRgbF(0.10f, 0.60f, 0.56f);
    return color;
}

QColor withOpacity(const QColor& color, qreal opacity) {
    QColor result = color;
    // The opacity replaces the colour's alpha and does not multiply it: a colour at 0.5 asked for
    // 0.8 comes out at 0.8.
    result.setAlphaF(float(opacity));
    return result;
}

} // namespace QuorPalette
