/*
 * Picks the process-wide keychain: an installed replacement wins, otherwise a Secret Service one
 * built on the first call.
 */
#include "Keychain.h"
#include "SecretServiceKeychain.h"

namespace {
Keychain* installedKeychain = nullptr;
}

Keychain& Keychain::current() {
    static SecretServiceKeychain secretService;
    return installedKeychain ? *installedKeychain : secretService;
}

void Keychain::install(Keychain* replacement) {
    installedKeychain = replacement;
}
