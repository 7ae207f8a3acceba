/*
 * Picks the text for a language code; a code other than ka, ru or it gets the English one.
 */
#include "Translation.h"

QString Translation::value(LauncherLanguage language) const {
    const QString code = language.rawValue();
    if (code == u"ka")
        return ka.toString();
    if (code == u"ru")
        return ru.toString();
    if (code == u"it")
        return it.toString();
    return en.toString();
}
