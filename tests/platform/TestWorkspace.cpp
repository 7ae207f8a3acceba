/*
 * Checks that Workspace starts the program named in a bundle's property list and refuses a name
 * that is absent, isn't text or leads out of the program folder. Each row builds its own bundle on
 * disk; when the script in it runs, it writes its working directory to a marker file, which tells
 * the test that it ran and where.
 */
#include "PropertyList.h"
#include "Workspace.h"
#include "installer/BundleFixture.h"

#include <QtTest>

using namespace BundleFixture;

class TestWorkspace : public QObject {
    Q_OBJECT

    QTemporaryDir directory;

private slots:
    void startsTheBundlesExecutableDetached_data() {
        QTest::addColumn<QVariant>("executable");
        QTest::addColumn<bool>("opened");
        QTest::newRow("the named executable") << QVariant(QStringLiteral("Vessa")) << true;
        // Contents/MacOS/../Vessa is Contents/Vessa, where the test places an executable script,
        // so a missing file can't be the reason for this refusal.
        QTest::newRow("a name that leaves its folder") << QVariant(QStringLiteral("../Vessa")) << false;
        QTest::newRow("the folder's parent") << QVariant(QStringLiteral("..")) << false;
        QTest::newRow("no name") << QVariant() << false;
        QTest::newRow("a name that is no text") << QVariant(qint64(7)) << false;
        QTest::newRow("a name with no file") << QVariant(QStringLiteral("Absent")) << false;
    }
    void startsTheBundlesExecutableDetached() {
        QFETCH(QVariant, executable);
        QFETCH(bool, opened);
        // The row's tag names the bundle, so rows share the temporary directory without seeing
        // each other's marker.
        const QString bundle =
            directory.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".app"));
        const QString marker = bundle + QStringLiteral("/started");
        QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("example.workspace.test")}};
        // An invalid variant stands for a missing key: the "no name" row gets a list with the
        // identifier alone.
        if (executable.isValid())
            info.insert(QStringLiteral("CFBundleExecutable"), executable);
        writeFile(bundle + QStringLiteral("/Contents/Info.plist"), PropertyList::toXml(info));
        // Both where the name points and where a name escaping the folder would reach.
        const QByteArray script = "#!/bin/sh\npwd > '" + QFile::encodeName(marker) + "'\n";
        writeFile(bundle + QStringLiteral("/Contents/MacOS/Vessa"), script, true);
        writeFile(bundle + QStringLiteral("/Contents/Vessa"), script, true);

        QCOMPARE(Workspace::current().openApplication(bundle), opened);

        if (opened) {
            // The program runs detached, so the marker may appear after openApplication returns.
            // The size is polled, not the existence, because the shell creates the file before pwd
            // writes to it.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 10000);
            QFile file(marker);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll().trimmed(), QFile::encodeName(bundle + QStringLiteral("/Contents/MacOS")));
        } else {
            QVERIFY(!QFileInfo::exists(marker));
        }
    }
};

QTEST_GUILESS_MAIN(TestWorkspace)
#include "TestWorkspace.moc"
