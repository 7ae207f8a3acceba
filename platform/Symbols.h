#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

// The desktop has no system symbol set: each symbol name the views use is drawn with a Material Icons ligature.
namespace Symbols {

// The ligature that stands for the symbol; empty for a name the table does not know.
QString ligature(const QString& name);
// Every symbol name of the table.
QStringList names();

// The symbol's outline at the pixel size and weight, centred on the origin; empty for an unknown name.
QPainterPath path(const QString& name, qreal pixelSize, int weight = QFont::Normal);
// Draws the symbol centred in the rectangle; an unknown name draws nothing.
void draw(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color, qreal pixelSize,
          int weight = QFont::Normal);

} // namespace Symbols
