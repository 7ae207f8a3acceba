#pragma once

#include <QColor>

// The launcher's colours, made once on first use and shared by every screen.
namespace QuorPalette {

const QColor& navy();
const QColor& navyRaised();
const QColor& teal();
const QColor& mint();
const QColor& paper();
const QColor& ink();
const QColor& secondary();
const QColor& line();

// The two fixed colours beside the palette.
const QColor& white();
const QColor& markTileEnd();

// The colour at the opacity, e.g. "teal at 78 %".
QColor withOpacity(const QColor& color, qreal opacity);

} // namespace QuorPalette
