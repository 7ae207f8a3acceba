#pragma once

#include <QColor>
#include <QFont>

class LeadingLabel;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

// The stacks every screen is built of: no margins of their own, the spacing given.
QVBoxLayout* column(QWidget* owner, int spacing);
QHBoxLayout* row(QWidget* owner, int spacing);
// The content in a box that adds the margins around it.
QWidget* padded(QWidget* content, int left, int top, int right, int bottom);
// Paints the widget's background and sets its default text colour.
void fill(QWidget* widget, const QColor& background, const QColor& text);
// Sets the default text colour of the widget and what it holds, faded while disabled.
void setTextColor(QWidget* widget, const QColor& color);
// How a text or symbol in the colour looks on a disabled control.
QColor disabledColor(const QColor& color);

// A plain text on one line, in the font and colour.
QLabel* textLabel(const QFont& font, const QColor& color);
// A plain text that wraps onto as many lines as it needs, with extra leading between them.
LeadingLabel* wrappingLabel(const QFont& font, const QColor& color, qreal leading = 0);
