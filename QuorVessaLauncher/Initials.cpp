#include "LauncherView.h"

#include <QTextBoundaryFinder>

QString LauncherView::initials(const QString& name) {
    const QStringList pieces = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString letters;
    for (const QString& piece : pieces.mid(0, 2)) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, piece);
        const qsizetype end = graphemes.toNextBoundary();
        letters += piece.left(end > 0 ? end : piece.size());
    }
    // The full mapping: a sharp s becomes "SS", Georgian letters their Mtavruli capitals.
    return letters.toUpper();
}
