#pragma once

#include "Copy.h"
#include "FormatArgument.h"
#include "LauncherLanguage.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <concepts>
#include <optional>

// Every text the launcher shows, in the user's language.
namespace LauncherCopy {

// The key's text as stored; nothing in it is read as a format, so a "%" stays as it is.
QString text(Copy key, LauncherLanguage language);
// The key's text used as a format ("%@" takes a text) in the language's locale; no arguments: the stored text.
QString text(Copy key, LauncherLanguage language, const QList<FormatArgument>& arguments);

template <typename... Arguments>
requires(sizeof...(Arguments) > 0 && (std::constructible_from<FormatArgument, const Arguments&> && ...)) QString
    text(Copy key, LauncherLanguage language, const Arguments&... arguments) {
    return text(key, language, QList<FormatArgument>{FormatArgument(arguments)...});
}

QLocale locale(LauncherLanguage language);

// The text explaining a service or client error code, whatever its case; none for a code without one.
std::optional<QString> error(QStringView code, LauncherLanguage language);

} // namespace LauncherCopy
