#include "InstallerProcess.h"
#include "PlatformError.h"
#include "installer/BundleFixture.h"
#include "support/AwaitTask.h"

#include <QtTest>

class TestInstallerProcess : public QObject {
    Q_OBJECT

    QTemporaryDir directory;

    QString script(const QByteArray& body) {
        const QString path = directory.filePath(QStringLiteral("tool"));
        BundleFixture::writeFile(path, "#!/bin/sh\n" + body, true);
        return path;
    }

private slots:
    void capturesOutput_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("standard error only") << QByteArray("echo failed >&2\nexit 3\n") << 3 << QByteArray("failed\n");
        QTest::newRow("both streams in order")
            << QByteArray("echo one\necho two >&2\necho three\n") << 0 << QByteArray("one\ntwo\nthree\n");
        QTest::newRow("silent success") << QByteArray("exit 0\n") << 0 << QByteArray();
        QTest::newRow("input is the null device")
            << QByteArray("readlink /proc/$$/fd/0\ncat\n") << 0 << QByteArray("/dev/null\n");
        // The tool blocks on a full pipe until its output is read.
        QTest::newRow("more than a pipe holds")
            << QByteArray("head -c 1048576 /dev/zero | tr '\\0' x\n") << 0 << QByteArray(1'048'576, 'x');
        // The descendant writes only once the tool has exited, while it still holds the pipe.
        QTest::newRow("output written after the tool exited")
            << QByteArray("(i=0\nwhile grep -qs '^[0-9]* (.*) [^Z]' /proc/$$/stat; do\n"
                          "  i=$((i+1)); [ $i -gt 1000 ] && break\n  sleep 0.01\ndone\necho late) &\necho early\n")
            << 0 << QByteArray("early\nlate\n");
        QTest::newRow("killed by a signal")
            << QByteArray("echo started\nkill -KILL $$\n") << 9 << QByteArray("started\n");
    }
    void capturesOutput() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, output);
        const InstallerProcess::Result result = InstallerProcess::runSynchronously(script(body), {});
        QCOMPARE(result.status, status);
        QCOMPARE(result.output, output);
    }

    void passesArgumentsWithoutAShell() {
        const QStringList arguments{QStringLiteral("/Volumes/Quor Vessa/Quor Vessa.app"), QStringLiteral("$(id)"),
                                    QStringLiteral("a;b"), QString()};
        const auto result = InstallerProcess::runSynchronously(script("printf '<%s>\\n' \"$@\"\n"), arguments);
        QCOMPARE(result.output, QByteArray("</Volumes/Quor Vessa/Quor Vessa.app>\n<$(id)>\n<a;b>\n<>\n"));
    }

    void missingToolIsALaunchError() {
        const QString missing = directory.filePath(QStringLiteral("absent"));
        try {
            InstallerProcess::runSynchronously(missing, {});
            QFAIL("no error");
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain, PlatformError::Domain::Process);
        }
        try {
            awaitTask(InstallerProcess::run(missing, {}));
            QFAIL("no error");
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain, PlatformError::Domain::Process);
        }
    }

    void runLeavesCallingThreadFree() {
        // The tool waits for a file that only this thread creates while the tool runs.
        const QString flag = directory.filePath(QStringLiteral("flag"));
        const QString tool = script("i=0\nwhile [ ! -e \"$1\" ]; do\n  i=$((i+1)); [ $i -gt 1000 ] && exit 7\n"
                                    "  sleep 0.01\ndone\necho seen\n");
        QTimer::singleShot(0, this, [flag] { BundleFixture::writeFile(flag, "x"); });
        const InstallerProcess::Result result = awaitTask(InstallerProcess::run(tool, {flag}));
        QCOMPARE(result.status, 0);
        QCOMPARE(result.output, QByteArray("seen\n"));
    }
};

QTEST_GUILESS_MAIN(TestInstallerProcess)
#include "TestInstallerProcess.moc"
