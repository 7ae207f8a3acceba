#pragma once

#include <QString>

// Characters as the user perceives them (extended grapheme clusters), not code units or code points.
qsizetype graphemeCount(const QString& text);
// The first such character; empty for the empty text.
QString firstGrapheme(const QString& text);
