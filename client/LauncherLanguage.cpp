/*
 * Maps languages to their codes and back, with rawValue() as the one table of codes:
 * fromRawValue() searches allCases() through it. A new language therefore needs an entry in the
 * list and in both switches.
 */
#include "LauncherLanguage.h"

std::optional<LauncherLanguage> LauncherLanguage::fromRawValue(QStringView code) {
    for (LauncherLanguage language : allCases())
        if (language.rawValue() == code)
            return language;
    return std::nullopt;
}

const QList<LauncherLanguage>& LauncherLanguage::allCases() {
    static const QList<LauncherLanguage> languages{english, georgian, russian, italian};
    return languages;
}

QString LauncherLanguage::rawValue() const {
    switch (value) {
    case english:
        return QStringLiteral("en");
    case georgian:
        return QStringLiteral("ka");
    case russian:
        return QStringLiteral("ru");
    case italian:
        return QStringLiteral("it");
    }
    // No default case above, so the compiler can warn when a language is left out.
    Q_UNREACHABLE();
    return {};
}

QString LauncherLanguage::name() const {
    switch (value) {
    case english:
        return QStringLiteral("English");
    case georgian:
        return QStringLiteral("ქართული");
    case russian:
        return QStringLiteral("Русский");
    case italian:
        return QStringLiteral("Italiano");
    }
    Q_UNREACHABLE();
    return {};
}
