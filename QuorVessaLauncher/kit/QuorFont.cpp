/*
 * Takes a base font from Qt and sets size, weight and tracking on a copy. The base is read at each
 * call, so a later change of the application font reaches only fonts made afterwards.
 */
#include "QuorFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace {

QFont sized(QFont font, int pixelSize, QFont::Weight weight, qreal tracking) {
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    if (tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

} // namespace

QFont quorFont(int pixelSize, QFont::Weight weight, qreal tracking) {
    return sized(QGuiApplication::font(), pixelSize, weight, tracking);
}

QFont quorMonospacedFont(int pixelSize, QFont::Weight weight, qreal tracking) {
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), pixelSize, weight, tracking);
}
