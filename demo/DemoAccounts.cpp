/*
 * The accounts table is written by create and approve, the sessions table by issueToken and
 * revoke, and the two meet in accountForToken. A session holds the account's key, not a copy of
 * the account, so an approval also counts for tokens issued before it. Lookups return copies,
 * which do not follow later changes. Approval is not checked here; callers must look at the
 * approved flag themselves.
 */
#include "DemoAccounts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace {

constexpr int pbkdf2Iterations = 210'000;
constexpr int hashBytes = 32;

QByteArray randomBytes(int count) {
    QByteArray bytes(count, '\0');
    // RAND_bytes reports success with 1 alone; going on after another result could leave a
    // predictable salt or token.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw std::runtime_error("no random bytes");
    return bytes;
}

} // namespace

QByteArray DemoAccounts::hashPassword(const QString& password, const QByteArray& salt) {
    const QByteArray utf8 = password.toUtf8();
    QByteArray hash(hashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), pbkdf2Iterations, EVP_sha256(), hashBytes,
                          reinterpret_cast<unsigned char*>(hash.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return hash;
}

DemoAccounts::Creation DemoAccounts::create(const QString& name, const QString& email, const QString& password) {
    if (accounts.contains(key(email)))
        return Creation::Taken;
    Account account{name, email, QStringLiteral("member"), autoApprove, randomBytes(16), {}};
    // The salt must already be in the account, because authenticate hashes the offered password
    // with the stored one.
    account.passwordHash = hashPassword(password, account.salt);
    accounts.insert(key(email), account);
    return Creation::Created;
}

std::optional<DemoAccounts::Account> DemoAccounts::authenticate(const QString& email, const QString& password) const {
    const auto found = accounts.constFind(key(email));
    if (found == accounts.cend())
        return std::nullopt;
    const QByteArray hash = hashPassword(password, found->salt);
    // CRYPTO_memcmp takes the same time wherever the bytes differ. Both arrays hold exactly
    // hashBytes bytes, so the length fits.
    if (CRYPTO_memcmp(hash.constData(), found->passwordHash.constData(), hashBytes) != 0)
        return std::nullopt;
    return *found;
}

bool DemoAccounts::approve(const QString& email) {
    const auto found = accounts.find(key(email));
    if (found == accounts.end())
        return false;
    found->approved = true;
    return true;
}

QString DemoAccounts::issueToken(const QString& email, const QByteArray& device) {
    // 32 random bytes become 43 characters of URL-safe Base64 without padding, which fit a header
    // unescaped.
    const QString token =
        QString::fromLatin1(randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    sessions.insert(token, Session{key(email), device});
    return token;
}

std::optional<DemoAccounts::Account> DemoAccounts::accountForToken(const QString& token,
                                                                   const QByteArray& device) const {
    const auto session = sessions.constFind(token);
    if (session == sessions.cend() || session->device != device)
        return std::nullopt;
    const auto account = accounts.constFind(session->email);
    if (account == accounts.cend())
        return std::nullopt;
    return *account;
}

void DemoAccounts::revoke(const QString& token) {
    sessions.remove(token);
}
