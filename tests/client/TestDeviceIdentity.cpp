/*
 * Checks how a device identity obtains its signing key, id and name from the keychain and the
 * system probe. Before a test, init installs a new keychain and a probe with known values; the
 * test changes one of them, calls DeviceIdentity::make and compares the result or the error with
 * what the keychain holds afterwards. Switches on the keychain play refused reads, reads without
 * data and refused writes. The last tests cover the architecture and the identifier of the real
 * machine.
 */
#include "DeviceIdentity.h"
#include "FixedSystemProbe.h"
#include "InMemoryKeychain.h"
#include "LicenseAPIError.h"
#include "PlatformError.h"
#include "ServiceSettings.h"
#include "SignatureCheck.h"

#include <QtTest>

namespace {

const QString keyAccount = QStringLiteral("device-signing-key");

} // namespace

class TestDeviceIdentity : public QObject {
    Q_OBJECT

    InMemoryKeychain* keychain = nullptr;
    FixedSystemProbe probe;

private slots:
    void init() {
        keychain = new InMemoryKeychain;
        Keychain::install(keychain);
        // The probe is a member that lives through the whole run, so it is reset here; otherwise a
        // removed identifier or changed name would reach the next test.
        probe = FixedSystemProbe{};
        probe.name = QStringLiteral("Studio");
        probe.identifier = QStringLiteral("0123abcd");
        SystemProbe::install(&probe);
    }
    void cleanup() {
        // Both are uninstalled before the delete, so the installed pointer does not refer to freed
        // memory.
        SystemProbe::install(nullptr);
        Keychain::install(nullptr);
        delete keychain;
    }

    void createsKeyOnceAndReloadsIt() {
        const DeviceIdentity first = DeviceIdentity::make();
        const auto item = keychain->item(ServiceSettings::keychainService, keyAccount);
        QVERIFY(item);
        // 32 bytes is the length of a raw P-256 private scalar.
        QCOMPARE(item->data.size(), 32);
        QCOMPARE(item->label, QStringLiteral("Quor Vessa · device-signing-key"));
        const DeviceIdentity second = DeviceIdentity::make();
        // Equal public keys and equal stored bytes together show that the second call loaded the
        // key and did not write another.
        QCOMPARE(second.publicKeyPEM(), first.publicKeyPEM());
        QCOMPARE(keychain->item(ServiceSettings::keychainService, keyAccount)->data, item->data);
        QVERIFY(first.publicKeyPEM().startsWith(QLatin1String("-----BEGIN PUBLIC KEY-----\n")));
        QCOMPARE(first.id, QStringLiteral("0123abcd"));
        QCOMPARE(first.name, QStringLiteral("Studio"));
    }

    void newKeysHaveACompactPublicPoint() {
        // Half of all P-256 keys lack it, so 32 keys without the rule pass with a chance of 2^-32.
        for (int key = 0; key < 32; ++key) {
            const DeviceIdentity identity = DeviceIdentity::make();
            // Removing the stored key forces the next round to create one; otherwise all 32 rounds
            // would look at the same key.
            QCOMPARE(keychain->remove(ServiceSettings::keychainService, keyAccount), Keychain::statusSuccess);
            QVERIFY2(hasCompactPublicPoint(identity.publicKeyPEM().toUtf8()), qPrintable(identity.publicKeyPEM()));
        }
    }

    void signatureVerifiesAgainstPublicKey() {
        const DeviceIdentity identity = DeviceIdentity::make();
        const QByteArray message = "1700000000\nnonce\nlogin\nabc";
        const QByteArray signature = identity.sign(message);
        QCOMPARE(quint8(signature[0]), quint8(0x30)); // a DER SEQUENCE
        QVERIFY(verifiesP256Signature(identity.publicKeyPEM().toUtf8(), message, signature));
        // One added byte has to spoil the signature, which rules out a check that accepts
        // anything.
        QVERIFY(!verifiesP256Signature(identity.publicKeyPEM().toUtf8(), message + "x", signature));
    }

    // A P-256 private scalar is 32 bytes holding a number from 1 to the group order minus 1. Two
    // rows miss the length by one byte, two have the right length but a number outside that range.
    void invalidStoredKeyFailsAndStays_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("31 bytes") << QByteArray(31, '\x11');
        QTest::newRow("33 bytes") << QByteArray(33, '\x11');
        QTest::newRow("zero scalar") << QByteArray(32, '\0');
        QTest::newRow("above the group order") << QByteArray(32, '\xff');
    }
    void invalidStoredKeyFailsAndStays() {
        QFETCH(QByteArray, stored);
        keychain->setItem(ServiceSettings::keychainService, keyAccount, {stored, QStringLiteral("l"), QString()});
        // The second attempt shows that the first did not replace the unusable key, for then it
        // would succeed. The stored bytes are compared after both.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                DeviceIdentity::make();
                QFAIL("no error");
            } catch (const PlatformError& error) {
                QCOMPARE(error.domain, PlatformError::Domain::Crypto);
                QVERIFY(!error.localizedDescription().isEmpty());
            }
            QCOMPARE(keychain->item(ServiceSettings::keychainService, keyAccount)->data, stored);
        }
    }

    void keychainReadFailureLeavesTheKeyAlone_data() {
        QTest::addColumn<bool>("keyStored");
        QTest::addColumn<bool>("withoutData"); // else the read answers "interaction not allowed"
        QTest::newRow("refused, key stored") << true << false;
        QTest::newRow("refused, no key stored") << false << false;
        QTest::newRow("success without data, key stored") << true << true;
    }
    void keychainReadFailureLeavesTheKeyAlone() {
        QFETCH(bool, keyStored);
        QFETCH(bool, withoutData);
        // The first call runs with a working keychain to store a key and learn its bytes; the
        // failure is switched on only afterwards.
        const QByteArray stored = DeviceIdentity::make().key.rawRepresentation();
        if (!keyStored)
            keychain->remove(ServiceSettings::keychainService, keyAccount);
        // A success status without bytes has to count as a failure too. Taken for a missing item,
        // it would lead to a new key over the stored one.
        if (withoutData)
            keychain->readWithoutData = true;
        else
            keychain->copyStatus = Keychain::statusInteractionNotAllowed;
        try {
            DeviceIdentity::make();
            QFAIL("no error");
        } catch (const LicenseAPIError& error) {
            QCOMPARE(error.code, QStringLiteral("KEYCHAIN"));
        }
        const auto item = keychain->item(ServiceSettings::keychainService, keyAccount);
        // In the row without a key the keychain has to stay empty: a refused read does not prove
        // that no key exists, so none is created.
        QCOMPARE(bool(item), keyStored);
        if (item)
            QCOMPARE(item->data, stored);
    }

    void missingIdentifierFailsBeforeKeychain() {
        probe.identifier.reset();
        try {
            DeviceIdentity::make();
            QFAIL("no error");
        } catch (const LicenseAPIError& error) {
            QCOMPARE(error.code, QStringLiteral("DEVICE_ID"));
            QCOMPARE(error.message, QStringLiteral("Unable to identify this Mac."));
        }
        // Zero calls show that the identifier is read first, so a machine without one leaves no
        // key behind.
        QCOMPARE(keychain->calls, 0);
    }

    void failedKeyWriteDiscardsKey() {
        // Reading works and finds nothing; only the write is refused. The message has to end with
        // that status number in parentheses.
        keychain->addStatus = Keychain::statusInteractionNotAllowed;
        try {
            DeviceIdentity::make();
            QFAIL("no error");
        } catch (const LicenseAPIError& error) {
            QCOMPARE(error.code, QStringLiteral("KEYCHAIN"));
            QVERIFY(error.message.endsWith(QLatin1String("(-25308)")));
        }
        QCOMPARE(keychain->itemCount(), 0);
    }

    void cutsNameByCharacters_data() {
        QTest::addColumn<QString>("computerName");
        QTest::addColumn<QString>("expected");
        const QString emoji = QStringLiteral("👩‍💻"); // one character of three code points
        QTest::newRow("150 letters") << QString(150, u'a') << QString(100, u'a');
        QTest::newRow("exactly 100") << QString(100, u'b') << QString(100, u'b');
        // The emoji takes five UTF-16 units, so 100 characters are 500 units. A cut at 100 units
        // would leave just 20 of them.
        QTest::newRow("emoji") << emoji.repeated(120) << emoji.repeated(100);
        QTest::newRow("combining marks") << QStringLiteral("e\u0301").repeated(101)
                                         << QStringLiteral("e\u0301").repeated(100);
        QTest::newRow("spaces kept") << QStringLiteral("  Studio  ") << QStringLiteral("  Studio  ");
        // A null text stands for a probe without a name, which gives the fallback; the test body
        // turns it into nullopt.
        QTest::newRow("none") << QString() << QStringLiteral("Mac");
    }
    void cutsNameByCharacters() {
        QFETCH(QString, computerName);
        QFETCH(QString, expected);
        probe.name = computerName.isNull() ? std::nullopt : std::optional<QString>(computerName);
        QCOMPARE(DeviceIdentity::make().name, expected);
    }

    void architectureFollowsTheProbe_data() {
        QTest::addColumn<int>("flag"); // -1: the name does not exist
        QTest::addColumn<QString>("architecture");
        // Only the flag 1 means arm64. A missing name, 0 and 2 all give x86_64.
        QTest::newRow("arm64") << 1 << "arm64";
        QTest::newRow("missing") << -1 << "x86_64";
        QTest::newRow("zero") << 0 << "x86_64";
        QTest::newRow("other") << 2 << "x86_64";
    }
    void architectureFollowsTheProbe() {
        QFETCH(int, flag);
        QFETCH(QString, architecture);
        probe.arm64 = flag < 0 ? std::nullopt : std::optional<int>(flag);
        QCOMPARE(DeviceIdentity::architecture(), architecture);
    }

    void realMachineIdentifierIsDerived() {
        // Without an installed probe, current() answers for the machine the test runs on.
        SystemProbe::install(nullptr);
        const auto id = SystemProbe::current().machineIdentifier();
        QFile machineId(QStringLiteral("/etc/machine-id"));
        if (!machineId.open(QIODevice::ReadOnly))
            QSKIP("this machine has no /etc/machine-id");
        QVERIFY(id);
        QCOMPARE(id->size(), 64);
        // The system's own id must not show through in the derived one, and a second call has to
        // give the same result.
        QVERIFY(!id->contains(QString::fromLatin1(machineId.readAll().trimmed())));
        QCOMPARE(SystemProbe::current().machineIdentifier(), id);
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "TestDeviceIdentity.moc"
