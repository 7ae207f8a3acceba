/*
 * Wires the store's operations to SecureKeychain; the lambdas capture nothing, so copies stay
 * valid.
 */
#include "SessionTokenStore.h"
#include "SecureKeychain.h"

SessionTokenStore SessionTokenStore::keychain() {
    return {
        [] { return SecureKeychain::read(account); },
        [](const QByteArray& data) { SecureKeychain::write(data, account); },
        [] { SecureKeychain::delete_(account); },
    };
}
