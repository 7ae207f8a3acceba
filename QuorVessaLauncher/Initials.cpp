#include "Initials.h"

#include "Graphemes.h"

#include <QStringList>

QString initials(const QString& name) {
    // Only U+0020 separates words: a tab or another space character stays inside a word.
    const QStringList words = name.split(QChar(u' '), Qt::SkipEmptyParts);
    QString letters;
    for (const QString& word : words.mid(0, 2))
        letters += firstGrapheme(word);
    // The full case mapping: a sharp s becomes two capitals, Georgian letters their Mtavruli capitals.
    return letters.toUpper();
}
