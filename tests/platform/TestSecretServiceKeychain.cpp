/*
 * Runs SecretServiceKeychain through adding, updating, reading and removing an item against a
 * running Secret Service, and checks the attributes stored beside the secret. A probe read before
 * the first test decides whether the run goes on, skips or fails. The tests share one service name
 * but get a random account each, and cleanup removes that item even when the test failed.
 */
#include "SecretServiceKeychain.h"

#include <QtTest>

namespace {
const QString service = QStringLiteral("example.quorvessa.launcher.test");
}

// Runs against the user's real Secret Service; scripts/test provides a private, unlocked keyring.
class TestSecretServiceKeychain : public QObject {
    Q_OBJECT

    QString account;

private slots:
    void initTestCase() {
        SecretServiceKeychain probe;
        // The probe item need not exist: "not found" is an answer too and shows that the service
        // responded.
        const int status = probe.copyMatching(service, QStringLiteral("probe")).status;
        if (status == Keychain::statusSuccess || status == Keychain::statusItemNotFound)
            return;
        // With the variable set, an unreachable service fails the run, so an environment that must
        // provide one can't pass by skipping everything.
        if (qEnvironmentVariableIsSet("QV_REQUIRE_SECRET_SERVICE"))
            QFAIL(qPrintable(QStringLiteral("No Secret Service answered (status %1).").arg(status)));
        QSKIP(qPrintable(QStringLiteral("No Secret Service is reachable (status %1).").arg(status)));
    }

    // A random account keeps a test's item apart from those an interrupted earlier run may have
    // left behind.
    void init() { account = QStringLiteral("item-%1").arg(QRandomGenerator::global()->generate()); }
    // The status is ignored because a test may already have removed its item.
    void cleanup() { SecretServiceKeychain().remove(service, account); }

    void writesUpdatesReadsAndDeletes() {
        SecretServiceKeychain keychain;
        QCOMPARE(keychain.copyMatching(service, account).status, Keychain::statusItemNotFound);
        // An update must report the missing item rather than create it.
        QCOMPARE(keychain.update(service, account, "one"), Keychain::statusItemNotFound);
        // The explicit length 4 keeps the leading NUL, where a C string would end. The bytes 0xfe
        // and 0xff never occur in UTF-8, so a store that handled the secret as text would fail the
        // comparison.
        const QByteArray binary("\x00\x01\xfe\xff", 4);
        QCOMPARE(keychain.add(service, account, binary, QStringLiteral("Quor Vessa · ") + account,
                              Keychain::accessibleAfterFirstUnlockThisDeviceOnly),
                 Keychain::statusSuccess);
        QCOMPARE(*keychain.copyMatching(service, account).data, binary);
        QCOMPARE(keychain.update(service, account, "second"), Keychain::statusSuccess);

        // A new store object sees what the first one wrote: the data lives in the Secret Service.
        SecretServiceKeychain other;
        const auto read = other.copyMatching(service, account);
        QCOMPARE(read.status, Keychain::statusSuccess);
        QCOMPARE(*read.data, QByteArray("second"));
        // The same account under another service name is a different item.
        QCOMPARE(other.copyMatching(service + QStringLiteral(".other"), account).status, Keychain::statusItemNotFound);

        QCOMPARE(other.remove(service, account), Keychain::statusSuccess);
        QCOMPARE(keychain.copyMatching(service, account).status, Keychain::statusItemNotFound);
        QCOMPARE(keychain.remove(service, account), Keychain::statusItemNotFound);
    }

    void keepsLabelOnUpdate() {
        SecretServiceKeychain keychain;
        QCOMPARE(keychain.add(service, account, "a", QStringLiteral("first label"), QStringLiteral("acc")),
                 Keychain::statusSuccess);
        QCOMPARE(keychain.update(service, account, "b"), Keychain::statusSuccess);
        QProcess lookup;
        // A separate client looks the item up by its attributes, so label and accessibility are
        // seen as stored and not as the class reports them.
        lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("service"), service,
                                                     QStringLiteral("account"), account});
        // waitForFinished also returns false when the program could not start, so a machine
        // without secret-tool ends here.
        if (!lookup.waitForFinished(10000) || lookup.exitCode() != 0)
            QSKIP("secret-tool is not available");
        // Joining both streams makes it irrelevant which of them carries the label and which the
        // attributes.
        const QString listing = QString::fromUtf8(lookup.readAllStandardOutput() + lookup.readAllStandardError());
        QVERIFY2(listing.contains(QLatin1String("label = first label")), qPrintable(listing));
        QVERIFY2(listing.contains(QLatin1String("attribute.accessibility = acc")), qPrintable(listing));
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceKeychain)
#include "TestSecretServiceKeychain.moc"
