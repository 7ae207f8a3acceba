/*
 * Checks how SecureKeychain turns reads, writes and deletes into keychain calls, and how it
 * reports their failures, using an in-memory keychain in place of the real one. The calls reach
 * that keychain through Keychain::install, so it has to be installed before a test and removed
 * after it. Tests either look at the stored item directly or set a status that makes one kind of
 * call fail. The last test goes through SessionTokenStore to tie its functions to the same item.
 */
#include "InMemoryKeychain.h"
#include "LicenseAPIError.h"
#include "SecureKeychain.h"
#include "ServiceSettings.h"
#include "SessionTokenStore.h"

#include <QtTest>

namespace {
const QString account = QStringLiteral("session-token");
const QString service = ServiceSettings::keychainService;

// Builds the full expected text, with the status in parentheses at the end: a status of 0 gives
// "(0)".
QString keychainMessage(int status) {
    return QStringLiteral("Quor Vessa could not access its Keychain item. Unlock your login Keychain and allow "
                          "Quor Vessa access. (%1)")
        .arg(status);
}
} // namespace

class TestSecureKeychain : public QObject {
    Q_OBJECT

    InMemoryKeychain* keychain = nullptr;

private slots:
    // The test keeps ownership of the keychain it installs, and a new one for each row leaves no
    // items, statuses or call counts behind.
    void init() {
        keychain = new InMemoryKeychain;
        Keychain::install(keychain);
    }
    void cleanup() {
        // Uninstalled before it is deleted, so that the installed pointer never refers to a
        // destroyed keychain.
        Keychain::install(nullptr);
        delete keychain;
    }

    void missingItemIsNoError() {
        QVERIFY(!SecureKeychain::read(account));
        // Deleting what is not there has to succeed quietly too, since an exception here would
        // fail the test.
        SecureKeychain::delete_(account);
        QCOMPARE(keychain->itemCount(), 0);
    }

    void firstWriteCreatesLabelledItem() {
        SecureKeychain::write("one", account);
        const auto item = keychain->item(service, account);
        QVERIFY(item);
        QCOMPARE(item->data, QByteArray("one"));
        QCOMPARE(item->label, QStringLiteral("Quor Vessa · session-token"));
        QCOMPARE(item->accessibility, Keychain::accessibleAfterFirstUnlockThisDeviceOnly);
        QCOMPARE(*SecureKeychain::read(account), QByteArray("one"));
    }

    void secondWriteUpdatesDataOnly() {
        // The label and accessibility differ from those a first write sets, so an update that
        // rewrote them would be noticed.
        keychain->setItem(service, account, {"old", QStringLiteral("kept label"), QStringLiteral("kept")});
        SecureKeychain::write("two", account);
        QCOMPARE(keychain->itemCount(), 1);
        const auto item = keychain->item(service, account);
        QCOMPARE(item->data, QByteArray("two"));
        QCOMPARE(item->label, QStringLiteral("kept label"));
        QCOMPARE(item->accessibility, QStringLiteral("kept"));
    }

    void deleteRemovesItem() {
        SecureKeychain::write("x", account);
        SecureKeychain::delete_(account);
        QVERIFY(!keychain->item(service, account));
    }

    // A write tries an update first and adds only when no item was found. In the add row the
    // update therefore runs normally, finds nothing, and the add that follows fails.
    void failingStatusesThrowKeychain_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("addTried"); // for writes: whether an add followed the failed update
        QTest::newRow("read locked") << "read" << Keychain::statusInteractionNotAllowed << false;
        QTest::newRow("read no service") << "read" << Keychain::statusNotAvailable << false;
        QTest::newRow("update denied, no add") << "update" << Keychain::statusAuthFailed << false;
        QTest::newRow("add fails") << "add" << Keychain::statusNotAvailable << true;
        QTest::newRow("delete locked") << "delete" << Keychain::statusInteractionNotAllowed << false;
    }
    void failingStatusesThrowKeychain() {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(bool, addTried);
        if (operation == QLatin1String("read"))
            keychain->copyStatus = status;
        else if (operation == QLatin1String("update"))
            keychain->updateStatus = status;
        else if (operation == QLatin1String("add"))
            keychain->addStatus = status;
        else
            keychain->removeStatus = status;
        try {
            if (operation == QLatin1String("read"))
                SecureKeychain::read(account);
            else if (operation == QLatin1String("delete"))
                SecureKeychain::delete_(account);
            else
                SecureKeychain::write("bytes", account);
            // Without this, an operation that wrongly succeeded would skip the catch block and its
            // checks.
            QFAIL("no error");
        } catch (const LicenseAPIError& error) {
            QCOMPARE(error.code, QStringLiteral("KEYCHAIN"));
            QCOMPARE(error.message, keychainMessage(status));
        }
        // One call means that the refused update was not followed by an add; the add row below
        // expects two, the update and the add.
        if (operation == QLatin1String("update"))
            QCOMPARE(keychain->calls, 1);
        if (operation == QLatin1String("add"))
            QCOMPARE(keychain->calls, addTried ? 2 : 1);
        QCOMPARE(keychain->itemCount(), 0);
    }

    // A success status with no bytes must not pass for an empty item, so it raises the same error,
    // carrying status 0.
    void successWithoutDataIsAFailure() {
        SecureKeychain::write("x", account);
        keychain->readWithoutData = true;
        try {
            SecureKeychain::read(account);
            QFAIL("no error");
        } catch (const LicenseAPIError& error) {
            QCOMPARE(error.message, keychainMessage(0));
        }
    }

    void tokenStoreUsesSessionTokenItem() {
        const SessionTokenStore store = SessionTokenStore::keychain();
        QVERIFY(!store.read());
        store.write("token");
        // Read from the keychain directly under the literal account name, because a round trip
        // through the store alone would not notice a changed name, which would lose tokens already
        // stored.
        QCOMPARE(keychain->item(service, QStringLiteral("session-token"))->data, QByteArray("token"));
        QCOMPARE(*store.read(), QByteArray("token"));
        store.delete_();
        QVERIFY(!store.read());
    }
};

QTEST_GUILESS_MAIN(TestSecureKeychain)
#include "TestSecureKeychain.moc"
