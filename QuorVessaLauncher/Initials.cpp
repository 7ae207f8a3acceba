#include "Graphemes.h"
#include "LauncherView.h"

#include <QStringList>

QString LauncherView::initials(const QString& name) {
    // Only U+0020 separates words: a tab or another space character stays inside a word.
    const QStringList pieces = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString letters;
    for (const QString& piece : pieces.mid(0, 2))
        letters += firstGrapheme(piece);
    // The full mapping: a sharp s becomes "SS", Georgian letters their Mtavruli capitals.
    return letters.toUpper();
}
