/*
 * Checks that Copy converts both ways between an index, a key and its name, and that near misses
 * of a name are refused. The first test walks the indexes from zero up to caseCount against a
 * written-out list; the second feeds wrong names to fromRawValue. The tests share no state, so
 * their order does not matter.
 */
#include "Copy.h"

#include <QtTest>

class TestCopy : public QObject {
    Q_OBJECT

private slots:
    void rawValuesAreTheKeyNamesInOrder() {
        // Position matters: entry 0 must be the name of Case(0), so a key added to Copy goes in
        // here at the same place.
        const QStringList names{
            "approvalTitle",
            "approvalBody",
            "vessaSuite",
            "workspace",
            "library",
            "access",
            "account",
            "welcome",
            "welcomeBody",
            "allInOne",
            "design",
            "trace",
            "control",
            "signIn",
            "register",
            "yourName",
            "email",
            "password",
            "passwordHint",
            "createAccount",
            "readyToCreate",
            "productsBody",
            "yourApplications",
            "productDescription",
            "install",
            "open",
            "update",
            "installed",
            "notInstalled",
            "appleSilicon",
            "intel",
            "version",
            "checking",
            "verifying",
            "download",
            "installing",
            "complete",
            "online",
            "offline",
            "retry",
            "owner",
            "signOut",
            "refresh",
            "language",
            "dismiss",
            "error",
            "onlineRequired",
            "downloadUnavailable",
            "authError",
            "emailError",
            "passwordError",
            "networkError",
            "clockError",
            "genericError",
            "accountNameError",
            "catalogEmpty",
            "privacyNote",
            "signInTitle",
            "registerTitle",
            "welcomeTitle",
            "independentApp",
            "keychainError",
            "serverSetupError",
            "rateLimitError",
            "shorterNameError",
            "passwordLongError",
        };
        // A failed QCOMPARE leaves the function, so the loop below cannot index past the end of
        // the list.
        QCOMPARE(Copy::caseCount, names.size());
        for (int index = 0; index < Copy::caseCount; ++index) {
            const Copy copy = Copy::Case(index);
            QCOMPARE(copy.rawValue(), names[index]);
            const auto found = Copy::fromRawValue(names[index]);
            QVERIFY(found);
            QCOMPARE(found->kind(), copy.kind());
            // A key must hash like its name under the same seed, not like its index.
            QCOMPARE(qHash(copy, 7), qHash(names[index], 7));
        }
        // The enumerator ends in an underscore because register is a C++ keyword; the name has
        // none.
        QCOMPARE(Copy(Copy::register_).rawValue(), QStringLiteral("register"));
    }

    void refusesNamesThatAreNoKey_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("other case") << "Register";
        QTest::newRow("code spelling") << "register_";
        // Names are not trimmed: install is a key, but not with a space before it.
        QTest::newRow("space") << " install";
        QTest::newRow("unknown") << "installButton";
    }
    void refusesNamesThatAreNoKey() {
        QFETCH(QString, name);
        QVERIFY(!Copy::fromRawValue(name));
    }
};

QTEST_APPLESS_MAIN(TestCopy)
#include "TestCopy.moc"
