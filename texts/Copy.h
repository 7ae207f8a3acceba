/*
 * A small value type wraps one enum case and converts implicitly both from and to it, so cases and
 * Copy objects can be mixed. The case number doubles as the index into a name table, and the hash
 * function lets a Copy be a QHash key.
 */
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// A key of the interface text table; its raw value is the key's own name.
class Copy final {
public:
    // Numbered from 0 without gaps, in the order of the name table in Copy.cpp; a new case needs
    // its name at the same place there.
    enum Case {
        approvalTitle,
        approvalBody,
        vessaSuite,
        workspace,
        library,
        access,
        account,
        welcome,
        welcomeBody,
        allInOne,
        design,
        trace,
        control,
        signIn,
        register_,
        yourName,
        email,
        password,
        passwordHint,
        createAccount,
        readyToCreate,
        productsBody,
        yourApplications,
        productDescription,
        install,
        open,
        update,
        installed,
        notInstalled,
        appleSilicon,
        intel,
        version,
        checking,
        verifying,
        download,
        installing,
        complete,
        online,
        offline,
        retry,
        owner,
        signOut,
        refresh,
        language,
        dismiss,
        error,
        onlineRequired,
        downloadUnavailable,
        authError,
        emailError,
        passwordError,
        networkError,
        clockError,
        genericError,
        accountNameError,
        catalogEmpty,
        privacyNote,
        signInTitle,
        registerTitle,
        welcomeTitle,
        independentApp,
        keychainError,
        serverSetupError,
        rateLimitError,
        shorterNameError,
        passwordLongError
    };
    // Derived from the last case, so a case added after passwordLongError has to take its place
    // here.
    static constexpr int caseCount = passwordLongError + 1;

    constexpr Copy(Case value) : value(value) {}

    // Exact, case-sensitive match of a key's name.
    static std::optional<Copy> fromRawValue(QStringView rawValue);

    QString rawValue() const;

    constexpr Case kind() const { return value; }
    // Equality of two Copy values, which QHash needs, goes through this conversion to the built-in
    // enum comparison.
    constexpr operator Case() const { return value; }

private:
    Case value;
};

size_t qHash(Copy key, size_t seed = 0);
