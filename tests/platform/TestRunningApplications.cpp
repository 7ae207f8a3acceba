/*
 * Checks that RunningApplications::isRunning() finds a process by the identifier of the bundle it
 * runs from. Each test builds a bundle in a temporary directory, starts a copy of /bin/sleep or a
 * shell script from it, and then asks. The members process, pipe and keep record what a test has
 * started or created, so that cleanup() can end it even when a check failed halfway. A last test
 * swaps in a replacement implementation and takes it out again.
 */
#include "PropertyList.h"
#include "RunningApplications.h"
#include "Workspace.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Not the product's own identifier and one of this test process alone, so that no test running alongside sees
// these processes or shows its own.
const QString identifier = QStringLiteral("example.quorvessa.running-probe-%1").arg(QCoreApplication::applicationPid());

void writeFile(const QString& path, const QByteArray& contents) {
    // Creates the folders of the bundle on the way, so callers can name a file deep inside one
    // that does not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

class TestRunningApplications : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> directory;
    QProcess process;
    // Set only by the row that turns Info.plist into a named pipe; empty means there is nothing to
    // release.
    QString pipe;
    QString keep; // a script started for a row runs while this file exists

    QString path(const QString& relative) const { return directory->filePath(relative); }

private slots:
    void init() {
        directory = std::make_unique<QTemporaryDir>();
        QVERIFY(directory->isValid());
    }
    // The order matters: processes and blocked readers are let go first, and the directory holding
    // the pipe and the keep file goes last. Opening the pipe for reading and writing does not
    // block on Linux, and it counts as the writer that a stuck reader waits for.
    void cleanup() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        // A scan stuck on the pipe is let go by a writer appearing.
        if (!pipe.isEmpty())
            ::close(::open(QFile::encodeName(pipe).constData(), O_RDWR | O_NONBLOCK));
        pipe.clear();
        // A script opened through the workspace is not a child held in process, so kill() above
        // cannot reach it. It ends by itself at its next look for this file, about 0.1 seconds
        // later.
        if (!keep.isEmpty())
            QFile::remove(keep);
        keep.clear();
        directory.reset();
    }

    void findsProcessByBundleIdentifier_data() {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("executable"); // inside the bundle
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("expected");
        const QString app = QStringLiteral("Quor Vessa.app");
        QTest::newRow("running from the bundle") << app << "Contents/MacOS/Helper" << QString() << identifier << true;
        QTest::newRow("another identifier asked")
            << app << "Contents/MacOS/Helper" << QString() << "example.quorvessa.running-other" << false;
        QTest::newRow("identifier differs in case")
            << app << "Contents/MacOS/Helper" << QString() << identifier.toUpper() << false;
        // The path in /proc/PID/exe follows a rename, so the process is still found, now in
        // Moved.app.
        QTest::newRow("bundle moved while running") << app << "Contents/MacOS/Helper"
                                                    << "move bundle" << identifier << true;
        QTest::newRow("process has ended") << app << "Contents/MacOS/Helper"
                                           << "end process" << identifier << false;
        QTest::newRow("folder without .app") << "Quor Vessa"
                                             << "Contents/MacOS/Helper" << QString() << identifier << false;
        QTest::newRow("executable outside Contents/MacOS")
            << app << "Contents/Resources/Helper" << QString() << identifier << false;
        // Opening a named pipe to read waits until a writer appears. The scan has to answer no
        // without hanging on it.
        QTest::newRow("Info.plist is a named pipe") << app << "Contents/MacOS/Helper"
                                                    << "pipe Info.plist" << identifier << false;
    }
    void findsProcessByBundleIdentifier() {
        QFETCH(QString, bundle);
        QFETCH(QString, executable);
        QFETCH(QString, setup);
        QFETCH(QString, asked);
        QFETCH(bool, expected);
        QString root = path(bundle);
        writeFile(root + QStringLiteral("/Contents/Info.plist"),
                  PropertyList::toXml(QVariantMap{{QStringLiteral("CFBundleIdentifier"), identifier}}));
        const QString helper = root + u'/' + executable;
        QDir().mkpath(QFileInfo(helper).path());
        // A real copy is needed: /proc/PID/exe shows the resolved file, so a link would lead to
        // /bin/sleep, outside the bundle. QFile::copy() keeps the permissions, so the copy can be
        // run.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), helper));
        process.start(helper, {QStringLiteral("60")});
        QVERIFY(process.waitForStarted());

        if (setup == u"move bundle") {
            QVERIFY(QFile::rename(root, path(QStringLiteral("Moved.app"))));
            root = path(QStringLiteral("Moved.app"));
        } else if (setup == u"end process") {
            process.kill();
            // Waiting also collects the ended child, which would otherwise stay in /proc as a
            // zombie.
            QVERIFY(process.waitForFinished());
        } else if (setup == u"pipe Info.plist") {
            pipe = root + QStringLiteral("/Contents/Info.plist");
            // mkfifo() fails when the name exists, so the real Info.plist has to go first.
            QVERIFY(QFile::remove(pipe));
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        }

        // Runs on another thread so that a scan that hangs fails the row instead of the whole run.
        // The identifier is captured by value because the scan may outlive this function after a
        // timeout; cleanup() then releases it.
        QFuture<bool> running = QtConcurrent::run([asked] { return RunningApplications::current().isRunning(asked); });
        QTRY_VERIFY_WITH_TIMEOUT(running.isFinished(), 20000);
        // result() would block on an unfinished scan, so it comes only after the timed wait.
        QCOMPARE(running.result(), expected);
    }

    // A script runs in its interpreter, which /proc/PID/exe names: the script it holds open to read counts.
    void countsAScriptRunThroughItsShell_data() {
        QTest::addColumn<QByteArray>("interpreterLine");
        QTest::addColumn<bool>("throughWorkspace");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("expected");
        // Without an interpreter line the kernel cannot load the file as a program, so a shell has
        // to be given the script to run.
        QTest::newRow("unloadable executable opened by the workspace") << QByteArray() << true << identifier << true;
        QTest::newRow("script with an interpreter line") << QByteArray("#!/bin/sh\n") << false << identifier << true;
        QTest::newRow("another identifier asked")
            << QByteArray() << true << QStringLiteral("example.quorvessa.running-other") << false;
        // Reading the executable, as a copy or a signature check does, is not running it.
        QTest::newRow("a shell that only holds the executable open")
            << QByteArray("reader") << false << identifier << false;
    }
    void countsAScriptRunThroughItsShell() {
        QFETCH(QByteArray, interpreterLine);
        QFETCH(bool, throughWorkspace);
        QFETCH(QString, asked);
        QFETCH(bool, expected);
        const QString bundle = path(QStringLiteral("Quor Vessa.app"));
        writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
                  PropertyList::toXml(QVariantMap{{QStringLiteral("CFBundleIdentifier"), identifier},
                                                  {QStringLiteral("CFBundleExecutable"), QStringLiteral("Vessa")}}));
        const QString script = bundle + QStringLiteral("/Contents/MacOS/Vessa");
        keep = path(QStringLiteral("keep"));
        const QString started = path(QStringLiteral("started"));
        // Must exist before the script starts, or its loop would end at once and leave nothing to
        // find.
        writeFile(keep, "");
        // The script first writes its process ID to the started file and then loops while the keep
        // file exists. The single quotes hold each path together as one word.
        writeFile(script, interpreterLine + "echo $$ > '" + QFile::encodeName(started) + "'\nwhile [ -e '" +
                              QFile::encodeName(keep) + "' ]; do sleep 0.1; done\n");
        QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner));
        if (throughWorkspace) {
            QVERIFY(Workspace::current().openApplication(bundle));
        } else if (interpreterLine == "reader") {
            // Replaces the script with text that nobody runs. The shell below opens it as
            // descriptor 3 by its relative name, which is why the working directory is set before
            // the start.
            writeFile(script, "not run");
            process.setWorkingDirectory(QFileInfo(script).path());
            process.start(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("exec 3< Vessa; echo $$ > '%1'; while [ -e '%2' ]; do "
                                                                "sleep 0.1; done")
                                                     .arg(started, keep)});
            QVERIFY(process.waitForStarted());
        } else {
            process.start(script);
            QVERIFY(process.waitForStarted());
        }
        // Waits for content and not just for the file, since the shell creates it before echo has
        // written. In the reader case Vessa is already open by then, as exec comes before echo.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(started).size() > 0, 10000);

        QCOMPARE(RunningApplications::current().isRunning(asked), expected);
    }

    void replacementAnswersInstead() {
        // Answers yes to any identifier, so a yes for one that no bundle here carries can come
        // only from the replacement. The no after install(nullptr) shows that the usual
        // implementation is back.
        struct Nothing final : RunningApplications {
            bool isRunning(const QString&) const override { return true; }
        } replacement;
        RunningApplications::install(&replacement);
        QVERIFY(RunningApplications::current().isRunning(QStringLiteral("no.such.app")));
        RunningApplications::install(nullptr);
        QVERIFY(!RunningApplications::current().isRunning(QStringLiteral("no.such.app")));
    }
};

QTEST_GUILESS_MAIN(TestRunningApplications)
#include "TestRunningApplications.moc"
