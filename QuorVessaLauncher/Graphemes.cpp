/*
 * Counts or cuts off user-perceived characters by walking Qt's grapheme boundaries.
 */
#include "Graphemes.h"

#include <QTextBoundaryFinder>

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at 0, so "ab" stops at 1 and 2, then gives -1: two characters.
    qsizetype count = 0;
    while (boundaries.toNextBoundary() != -1)
        ++count;
    return count;
}

QString firstGrapheme(const QString& text) {
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = boundaries.toNextBoundary();
    return end == -1 ? QString() : text.left(end);
}
