/*
 * Ties the enum cases of Copy to their text names through one array indexed by case number. Name
 * lookup, name output and hashing read that array, so its order has to follow the enum in the
 * header.
 */
#include "Copy.h"

#include <QHashFunctions>
#include <iterator>

namespace {

// Entry n names case n. The name for register_ is "register", a C++ keyword that the enum cannot
// use as it stands.
constexpr QStringView rawValues[] = {
    u"approvalTitle",
    u"approvalBody",
    u"vessaSuite",
    u"workspace",
    u"library",
    u"access",
    u"account",
    u"welcome",
    u"welcomeBody",
    u"allInOne",
    u"design",
    u"trace",
    u"control",
    u"signIn",
    u"register",
    u"yourName",
    u"email",
    u"password",
    u"passwordHint",
    u"createAccount",
    u"readyToCreate",
    u"productsBody",
    u"yourApplications",
    u"productDescription",
    u"install",
    u"open",
    u"update",
    u"installed",
    u"notInstalled",
    u"appleSilicon",
    u"intel",
    u"version",
    u"checking",
    u"verifying",
    u"download",
    u"installing",
    u"complete",
    u"online",
    u"offline",
    u"retry",
    u"owner",
    u"signOut",
    u"refresh",
    u"language",
    u"dismiss",
    u"error",
    u"onlineRequired",
    u"downloadUnavailable",
    u"authError",
    u"emailError",
    u"passwordError",
    u"networkError",
    u"clockError",
    u"genericError",
    u"accountNameError",
    u"catalogEmpty",
    u"privacyNote",
    u"signInTitle",
    u"registerTitle",
    u"welcomeTitle",
    u"independentApp",
    u"keychainError",
    u"serverSetupError",
    u"rateLimitError",
    u"shorterNameError",
    u"passwordLongError",
};
// The number of entries is compared here, not their order: a missing name stops the build, two
// swapped names do not.
static_assert(std::size(rawValues) == Copy::caseCount);

} // namespace

std::optional<Copy> Copy::fromRawValue(QStringView rawValue) {
    for (int index = 0; index < caseCount; ++index)
        if (rawValues[index] == rawValue)
            return Copy(Case(index));
    return std::nullopt;
}

QString Copy::rawValue() const {
    return rawValues[value].toString();
}

size_t qHash(Copy key, size_t seed) {
    // Hashes the name's text; equal keys share one name and so one hash.
    return qHash(rawValues[key.kind()], seed);
}
