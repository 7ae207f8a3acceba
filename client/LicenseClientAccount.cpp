/*
 * Carries out the account operations: it awaits the service's answers and turns them into the
 * client's published state. Answers that hold a session go through adopt(), which refuses pending
 * accounts and unusable tokens, puts a new token in the store and then in memory, and publishes
 * the session after that. bootstrap() feeds a stored token back in through refreshSession(), while
 * login() and register_() go on to load the catalog. Errors reach the awaiting caller as
 * exceptions, except those that bootstrap() and logout() swallow.
 */
#include "BootstrapResponse.h"
#include "CatalogResponse.h"
#include "EmptyResponse.h"
#include "LicenseAPIError.h"
#include "LicenseClient.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

const QString pendingStatus = QStringLiteral("pending");
const QString activeStatus = QStringLiteral("active");

// The fields are filled one by one: g++ 12 rejects a braced list as a coroutine's call argument.
const QString languageKey = QStringLiteral("language");
const QString emailKey = QStringLiteral("email");
const QString passwordKey = QStringLiteral("password");
const QString nameKey = QStringLiteral("name");
const QString bootstrapAction = QStringLiteral("bootstrap");
const QString sessionAction = QStringLiteral("session");
const QString catalogAction = QStringLiteral("catalog");
const QString loginAction = QStringLiteral("login");
const QString registerAction = QStringLiteral("register");
const QString logoutAction = QStringLiteral("logout");

// The stored token as text; none when it is not valid UTF-8.
std::optional<QString> utf8Text(const QByteArray& bytes) {
    // ConvertInitialBom keeps a leading byte order mark as a character instead of dropping it, so
    // the text still matches the stored bytes.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoder converts lazily. Naming QString as the type runs the conversion here, before
    // hasError() is asked about it.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A control character would end or split the Authorization header it is sent in.
bool isHeaderSafe(const QString& token) {
    // Empty text passes, so callers check for emptiness themselves. A token ending in a line feed
    // (0x0a) fails, while characters from 0x80 up pass.
    return std::none_of(token.cbegin(), token.cend(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

void LicenseClient::adopt(const LicenseSession& session) {
    // Clearing comes first, so the two flags hold whatever clearSession() resets, and they are in
    // place before the caller sees the error.
    if (session.license.status == pendingStatus) {
        clearSession();
        setApprovalPending(true);
        setRegistrationAvailable(false);
        throw LicenseAPIError(QStringLiteral("ACCOUNT_PENDING"),
                              QStringLiteral("Your account is awaiting administrator approval."));
    }

    // Checked before anything is stored, so a refused token leaves the held token and the
    // published session as they were.
    if (session.token && !isHeaderSafe(*session.token))
        throw invalidResponse();
    LicenseSession adopted = session;
    if (session.token && !session.token->isEmpty()) {
        // The store is written before memory: if the write throws, the held token and the
        // published session stay unchanged.
        sessionTokens.write(session.token->toUtf8());
        token = session.token;
    } else {
        // A "session" answer usually omits the token: the one held stays and is published with it.
        adopted.token = token;
    }
    setSession(adopted);
    if (adopted.registered)
        setRegistrationAvailable(false);
    // Only "active" lowers the flag here; any other status that gets this far leaves it as it was.
    if (adopted.license.status == activeStatus)
        setApprovalPending(false);
}

// Takes a pending account as a normal outcome of registering: it returns false where adopt() would
// throw. True means that adopt() has taken the session; its other errors pass through.
bool LicenseClient::acceptRegistration(const LicenseSession& session) {
    setRegistrationAvailable(false);
    if (session.license.status == pendingStatus) {
        clearSession();
        setApprovalPending(true);
        return false;
    }
    adopt(session);
    return true;
}

QCoro::Task<> LicenseClient::bootstrap(LauncherLanguage language) {
    QJsonObject fields;
    fields.insert(languageKey, language.rawValue());
    const BootstrapResponse answer = co_await request<BootstrapResponse>(bootstrapAction, fields, false);
    // Both flags are published before the token store is read, so they hold even when there is no
    // stored token or the read throws.
    setRegistrationAvailable(answer.registrationAvailable);
    setApprovalPending(answer.approvalPending.value_or(false));

    const std::optional<QByteArray> stored = sessionTokens.read();
    if (!stored)
        co_return;
    const std::optional<QString> storedToken = utf8Text(*stored);
    // A stored value that cannot serve as a token is passed over: it is neither sent nor deleted,
    // and bootstrap ends without an error.
    if (!storedToken || storedToken->isEmpty() || !isHeaderSafe(*storedToken))
        co_return;

    // Set before the refresh because that request is authenticated, and because adopt() publishes
    // this value when the answer brings no token.
    token = storedToken;
    try {
        co_await refreshSession();
    } catch (const LicenseAPIError& error) {
        // A stored session that the service no longer accepts is forgotten without a message.
        if (!invalidSessionCodes().contains(error.code))
            throw;
        clearSession();
        setErrorMessage(std::nullopt);
    }
}

QCoro::Task<> LicenseClient::refreshSession() {
    const LicenseSession answer = co_await request<LicenseSession>(sessionAction, {}, true);
    adopt(answer);
}

QCoro::Task<> LicenseClient::loadCatalog() {
    const CatalogResponse answer = co_await request<CatalogResponse>(catalogAction, {}, true);
    // Reached only with a decoded answer; a failed request throws above and leaves this assignment
    // undone.
    setProducts(answer.products);
}

QCoro::Task<> LicenseClient::login(QString email, QString password) {
    QJsonObject fields;
    fields.insert(emailKey, email);
    fields.insert(passwordKey, password);
    const LicenseSession answer = co_await request<LicenseSession>(loginAction, fields, false);
    adopt(answer);
    // Runs only once adopt() has returned, so not for a pending account. If it throws, the call
    // fails although the session is already adopted.
    co_await loadCatalog();
}

QCoro::Task<> LicenseClient::register_(QString name, QString email, QString password, LauncherLanguage language) {
    QJsonObject fields;
    fields.insert(nameKey, name);
    fields.insert(emailKey, email);
    fields.insert(passwordKey, password);
    fields.insert(languageKey, language.rawValue());
    const LicenseSession answer = co_await request<LicenseSession>(registerAction, fields, false);
    if (!acceptRegistration(answer))
        co_return;
    co_await loadCatalog();
}

QCoro::Task<> LicenseClient::logout() {
    // Without a token there is no request to make, but the local state below is still cleared.
    if (token) {
        try {
            co_await request<EmptyResponse>(logoutAction, {}, true);
        } catch (const std::exception&) {
            // Signing out never fails: the local session is cleared whatever the service answered. A client that
            // is being destroyed keeps the stored token.
            if (closing)
                throw;
        }
    }
    clearSession();
    setErrorMessage(std::nullopt);
}

void LicenseClient::clearError() {
    setErrorMessage(std::nullopt);
}
