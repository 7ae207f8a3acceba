#pragma once

#include "PlatformError.h"

#include <QDateTime>
#include <QTimeZone>

// What the readers and writers of both forms share: the parse error, the epoch of dates and the rules for text.
namespace PropertyListFormat {

// Deeper nesting than any real property list: every container counts, the <plist> element does not.
inline constexpr int maximumNesting = 512;

inline PlatformError unreadable(const QString& reason) {
    return PlatformError(PlatformError::Domain::PropertyList, 3840,
                         QStringLiteral("The data couldn’t be read because %1.").arg(reason));
}

inline PlatformError notAPropertyList() {
    return unreadable(QStringLiteral("it isn’t in the correct format"));
}

inline PlatformError unwritable(const QString& reason) {
    return PlatformError(PlatformError::Domain::PropertyList, 3851,
                         QStringLiteral("The data couldn’t be written because %1.").arg(reason));
}

// Dates count from 2001-01-01 00:00 UTC.
inline const QDateTime& referenceDate() {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference;
}

// A list text holds whole characters and no NUL: neither form can carry one, and a surrogate without its
// partner is no character.
inline bool isListText(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isNull())
            return false;
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            return false;
    }
    return true;
}

} // namespace PropertyListFormat
