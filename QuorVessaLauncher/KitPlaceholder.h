#pragma once

// Stand-ins for the visual kit until it lands: plain colours and boxes with the kit's names.

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace QuorPalette {
inline const QColor navy = QColor::fromRgbF(0.055f, 0.105f, 0.16f);
inline const QColor navyRaised = QColor::fromRgbF(0.085f, 0.16f, 0.22f);
inline const QColor teal = QColor::fromRgbF(0.08f, 0.48f, 0.46f);
inline const QColor mint = QColor::fromRgbF(0.44f, 0.91f, 0.79f);
inline const QColor paper = QColor::fromRgbF(0.955f, 0.961f, 0.952f);
inline const QColor ink = QColor::fromRgbF(0.12f, 0.18f, 0.21f);
inline const QColor secondary = QColor::fromRgbF(0.41f, 0.47f, 0.48f);
inline const QColor line = QColor::fromRgbF(0.87f, 0.90f, 0.88f);
} // namespace QuorPalette

// The content wrapped in a white box with the padding.
QWidget* quorCard(QWidget* content, int padding);
// An empty square of the mark's size.
QWidget* quorMark(int size);
// A plain push button.
QPushButton* quorSecondaryButton(bool compact);
// An empty square where the symbol goes.
QLabel* symbolLabel(const QString& name, int size, const QColor& colour);
