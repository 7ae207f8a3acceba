/*
 * Looks up interface texts by key and language, optionally fills in arguments, and turns error
 * codes into such texts. The formatting overload and the error lookup both go through the plain
 * lookup, so its fallback holds for them too: a key without a table entry shows its own name.
 */
#include "LauncherCopy.h"

#include "LauncherCopyStrings.h"
#include "LocalizedFormat.h"

namespace {

struct LocaleEntry {
    QStringView code;
    QStringView identifier;
};

struct ErrorEntry {
    QStringView code;
    Copy::Case key;
};

// Several codes may share one text. Codes stand here in capitals because the lookup capitalises
// its input before comparing.
constexpr ErrorEntry errorTable[] = {
    {u"ACCOUNT_PENDING", Copy::approvalBody}, {u"INVALID_CREDENTIALS", Copy::authError},
    {u"AUTH_FAILED", Copy::authError},        {u"UNAUTHORIZED", Copy::authError},
    {u"UNAUTHENTICATED", Copy::authError},    {u"SESSION_EXPIRED", Copy::authError},
    {u"INVALID_SESSION", Copy::authError},    {u"EMAIL_EXISTS", Copy::emailError},
    {u"EMAIL_TAKEN", Copy::emailError},       {u"INVALID_EMAIL", Copy::emailError},
    {u"WEAK_PASSWORD", Copy::passwordError},  {u"INVALID_PASSWORD", Copy::passwordError},
    {u"CLOCK_SKEW", Copy::clockError},        {u"TIMESTAMP_INVALID", Copy::clockError},
    {u"REQUEST_EXPIRED", Copy::clockError},   {u"OFFLINE", Copy::networkError},
    {u"KEYCHAIN", Copy::keychainError},       {u"SERVER_NOT_READY", Copy::serverSetupError},
    {u"RATE_LIMITED", Copy::rateLimitError},
};

} // namespace

QString LauncherCopy::text(Copy key, LauncherLanguage language) {
    const auto& table = strings();
    const auto found = table.constFind(key);
    return found == table.cend() ? key.rawValue() : found->value(language);
}

QString LauncherCopy::text(Copy key, LauncherLanguage language, const QList<FormatArgument>& arguments) {
    const QString stored = text(key, language);
    // Skipping the formatter leaves a "%%" in the stored text as two signs; with arguments it
    // would become one.
    if (arguments.isEmpty())
        return stored;
    return LocalizedFormat::format(stored, locale(language), arguments);
}

QLocale LauncherCopy::locale(LauncherLanguage language) {
    const LocaleEntry identifiers[] = {
        {u"en", u"en_US"},
        {u"ka", u"ka_GE"},
        {u"ru", u"ru_RU"},
        {u"it", u"it_IT"},
    };
    const QString code = language.rawValue();
    for (const auto& entry : identifiers)
        if (entry.code == code)
            return QLocale(entry.identifier.toString());
    // A code outside the list gets the US English locale, in line with the English text that
    // Translation::value falls back to.
    return QLocale(QStringLiteral("en_US"));
}

// "email_taken" becomes "EMAIL_TAKEN" and gives the text of emailError; an unlisted code gives
// none, so the caller has to choose a substitute.
std::optional<QString> LauncherCopy::error(QStringView code, LauncherLanguage language) {
    const QString upper = code.toString().toUpper();
    for (const auto& entry : errorTable)
        if (entry.code == upper)
            return text(entry.key, language);
    return std::nullopt;
}
