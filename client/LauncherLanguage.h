#pragma once

#include <QList>
#include <QString>
#include <optional>

// The interface language. Its code is sent to the service and stored as the user's choice.
class LauncherLanguage final {
public:
    enum Case { english, georgian, russian, italian };

    constexpr LauncherLanguage(Case value) : value(value) {}

    // Exact, case-sensitive match of "en", "ka", "ru" or "it".
    static std::optional<LauncherLanguage> fromRawValue(QStringView code);
    static const QList<LauncherLanguage>& allCases();

    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The language's name in itself.
    QString name() const;

    constexpr Case kind() const { return value; }
    constexpr operator Case() const { return value; }

private:
    Case value;
};

inline size_t qHash(LauncherLanguage language, size_t seed = 0) {
    return ::qHash(int(language.kind()), seed);
}
