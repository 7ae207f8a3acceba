#pragma once

#include <QColor>

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

// The stacks every screen is built of: no margins of their own, the spacing given.
QVBoxLayout* column(QWidget* owner, int spacing);
QHBoxLayout* row(QWidget* owner, int spacing);
// Paints the widget's background and sets its default text colour.
void fill(QWidget* widget, const QColor& background, const QColor& text);
