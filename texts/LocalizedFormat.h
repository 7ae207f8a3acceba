#pragma once

#include "FormatArgument.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>

// printf-style formatting as the platform's text formatting does it, with numbers written in a locale.
// Understood: "%@" (a text, or a number), "%d" "%i" "%u" (with the length modifiers h, l, ll, q, z, t, j),
// "%f" with an optional precision, "%%", and positions such as "%2$@". A specifier that is not understood or
// has no fitting argument stays in the text as written.
namespace LocalizedFormat {

QString format(QStringView format, const QLocale& locale, const QList<FormatArgument>& arguments);

} // namespace LocalizedFormat
