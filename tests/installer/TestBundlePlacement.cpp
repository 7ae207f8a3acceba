/*
 * Places application bundles into a temporary home folder with ProductInstaller::installBundle and
 * compares what is on disk before and after. Each test builds a situation, runs the placement to
 * its end through awaitTask, and then looks at the outcome text, the destination and the staging
 * items beside it. ScriptedRename sits between the installer and the real renames, so a test can
 * count them, make one fail, or change files just before or after one. The tests that kill a
 * placement run it in a child process instead, with HOME set to the same temporary home. The
 * rename layer, the signing tool path and HOME are process-wide, so they are set up before the
 * first test and put back after the last.
 */
#include "AtomicRename.h"
#include "BundleCopy.h"
#include "DeviceIdentity.h"
#include "InstallerTools.h"
#include "LicenseAPIError.h"
#include "PlatformError.h"
#include "ProductInstaller.h"
#include "installer/BundleFixture.h"
#include "installer/Outcome.h"
#include "support/AwaitTask.h"
#include "support/Unprivileged.h"

#include <QtTest>

#include <QMap>

#include <functional>
#include <random>
#include <sys/stat.h>

using namespace BundleFixture;

namespace {

// The two versions must differ: after a placement the version read from the destination tells
// which application lies there.
const QString previousVersion = QStringLiteral("2.3.0");
const QString newVersion = QStringLiteral("2.4.0");
// Staging copies and their lock files both begin with this, so a search by the prefix finds the
// two kinds together.
const QString stagingPrefix = QStringLiteral(".quorvessa-stage-");
// A UUID in upper-case hexadecimal between the prefix and ".app". A lock file's name, which ends
// in ".lock", does not match once the pattern is anchored.
const QString stagingPattern =
    QStringLiteral("\\.quorvessa-stage-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.app");
// The edition "full" under an identifier of this test process's own, so that the real running-applications check
// never meets the processes of tests that run alongside.
const ProductInstaller::AppIdentity identity{
    QStringLiteral("full"), QStringLiteral("Quor Vessa.app"),
    QStringLiteral("example.quorvessa.placement-test-%1").arg(QCoreApplication::applicationPid())};

// Shared by the four rows in which the destination holds something that must not be replaced: a
// link, a plain file, a folder without Info.plist, or an application with another identifier.
const QString conflict = QStringLiteral("INSTALL_CONFLICT: An unexpected item already occupies the Quor Vessa "
                                        "installation location. Move it in Finder before installing.");

// A rename layer that fails or interferes where a test tells it to.
struct ScriptedRename final : AtomicRename {
    // With {1} the exchange itself fails; with {2} the new copy gets in and the swap that should
    // bring the previous application back fails.
    QList<int> failingSwaps; // counted from 1
    // Given the destination while it is still free, so a test can put something there after the
    // installer's own checks.
    std::function<void(const QString&)> beforeExclusiveMove;
    std::function<void(const QString&)> beforeFirstSwap;  // given the destination
    std::function<void(const QString&)> afterFirstMoveIn; // given the destination the new copy now lies at
    // The counters are mutable because the overridden renames are const.
    mutable int swaps = 0;
    mutable int tried = 0;                // renames of either kind
    // The list belongs to the test that sets it, usually as a local variable; init() drops the
    // pointer before the next test runs.
    mutable QStringList* steps = nullptr; // "rename FROM" for each, where a test keeps the order of steps

    // An attempt is counted and noted before anything can fail, so a rename that throws still
    // shows in tried and steps. That is why the row "exchange fails" expects one rename and not
    // none.
    void renameSwap(const QString& a, const QString& b) const override {
        ++tried;
        if (steps)
            *steps << QStringLiteral("rename ") + a;
        ++swaps;
        // Runs with the swap already under way from the installer's point of view: whatever the
        // hook does to the destination, no earlier check can have seen it.
        if (swaps == 1 && beforeFirstSwap)
            beforeFirstSwap(b);
        // Thrown before the real rename, so both paths stay as they were, as with a rename the
        // system refuses.
        if (failingSwaps.contains(swaps))
            throw PlatformError::fromErrno(EIO, a);
        AtomicRename::renameSwap(a, b);
        // The real swap is done by now and b holds the new copy. The count keeps a swap back,
        // which would be the second, from being tampered with.
        if (swaps == 1 && afterFirstMoveIn)
            afterFirstMoveIn(b);
    }
    // Moves a copy to a place where nothing may lie yet, the case of a fresh install. The hooks
    // get the target path, and the real rename in between decides whether the move succeeds.
    void renameExclusive(const QString& from, const QString& to) const override {
        ++tried;
        if (steps)
            *steps << QStringLiteral("rename ") + from;
        // An item made here exists before the real rename starts, so the rename itself has to
        // refuse to overwrite it.
        if (beforeExclusiveMove)
            beforeExclusiveMove(to);
        AtomicRename::renameExclusive(from, to);
        if (afterFirstMoveIn)
            afterFirstMoveIn(to);
    }
};

// The signing tool's strict verification status; its complaints are not for the test log.
int verifyStrictly(const QString& bundle) {
    // Returns the tool's exit code, 0 for an intact seal. A tool that does not start, runs longer
    // than 60 seconds or crashes gives -1, which cannot be mistaken for a valid signature. Its
    // output stays in the QProcess and is dropped with it.
    QProcess tool;
    tool.start(QStringLiteral(CODESIGN_TOOL),
               {QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict"), bundle});
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    return tool.exitCode();
}

// The bundle's version, or why it has none.
QString versionOf(const QString& bundle) {
    // On failure the error text takes the version's place. It equals no version, so a comparison
    // fails and prints the reason along with it.
    QString version;
    const QString failure = outcomeOf([&] {
        version = ProductInstaller::bundleInfo(bundle).value(QStringLiteral("CFBundleShortVersionString")).toString();
    });
    return failure.isEmpty() ? version : failure;
}

// The processor this machine is not: an executable only for it fails the architecture check here.
quint32 foreignProcessor() {
    // On an arm64 machine this gives cpuX86_64, on any other cpuARM64.
    return DeviceIdentity::architecture() == u"arm64" ? cpuX86_64 : cpuARM64;
}

} // namespace

// Holds the state that one test row shares between prepare(), the rename hooks and the final
// checks. QtTest calls init() before and cleanup() after each row, so a row starts with a new
// folder and with hooks, counters and token reset.
class TestBundlePlacement : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> directory;
    // Kept because init() points HOME at the temporary folder, which is how the placement comes to
    // use the Applications folder there.
    QByteArray originalHome;
    // Registered by its address in initTestCase(), so it has to stay alive and in place until
    // cleanupTestCase() takes it out again.
    ScriptedRename renames;
    // Handed to installBundle by placesBundle() and the flush test; prepare() cancels it for one
    // row.
    CancellationToken cancellation;
    // A member, not a local of prepare(), because the process must still run while the placement
    // looks for running applications.
    QProcess runningHelper;
    // What the item that appears at the destination looked like when it was made, for comparison
    // after the placement.
    QStringList intruder;
    // The contents of the folder that the swapped-in link points to. Empty in the rows without
    // such a link, which then skip that comparison.
    QStringList linkedBundle;

    QString path(const QString& relative) const { return directory->filePath(relative); }
    QString home() const { return path(QStringLiteral("home")); }
    QString applications() const { return home() + QStringLiteral("/Applications"); }
    QString destination() const { return applications() + QStringLiteral("/Quor Vessa.app"); }
    QString source() const { return path(QStringLiteral("Volume/Quor Vessa.app")); }

    // Signs the bundle ad hoc, which is what the identity "-" means to codesign, so no certificate
    // is needed. A file added or changed afterwards breaks the seal, and several rows rely on
    // that. Without a signed bundle no result would mean anything, so a failure ends the whole
    // run. The path is returned to let calls nest.
    static QString sealed(const QString& bundle) {
        if (QProcess::execute(QStringLiteral(CODESIGN_TOOL), {QStringLiteral("--sign"), QStringLiteral("-"), bundle}))
            qFatal("cannot seal %s", qPrintable(bundle));
        return bundle;
    }

    // Starts from valid values under this process's identifier and then replaces or adds one
    // entry. The override comes last, so even CFBundleIdentifier can be replaced by it.
    static QVariantMap info(const QString& version, const char* key = nullptr, const char* value = nullptr) {
        QVariantMap result = validInfo(version);
        result.insert(QStringLiteral("CFBundleIdentifier"), identity.bundleID);
        if (key)
            result.insert(QLatin1String(key), QLatin1String(value));
        return result;
    }

    // A sealed bundle with enough files that copying, checking and removing it take a while.
    QString bulky(const QString& bundle, const QString& version) const {
        // The signature covers the files, so all of them are written before sealing. The 1000
        // parts of 1 KiB come to about 1 MB; many small files stretch the work more than one large
        // file would.
        make(bundle, info(version));
        for (int i = 0; i < 1000; ++i)
            writeFile(bundle + QStringLiteral("/Contents/Resources/Part%1.bin").arg(i), QByteArray(1024, char(i)));
        return sealed(bundle);
    }

    // Hidden is needed because the names begin with a dot, and System lists links whose target is
    // gone as well. The names come back sorted, so two results can be compared directly.
    QStringList stagingItems() const {
        return QDir(applications()).entryList({stagingPrefix + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    // Builds the row's situation: the source, what the Applications folder holds and what the renames do.
    void prepare(const QString& setup) {
        // Intact and properly signed, but its version 2.4.1 is not the 2.4.0 that the test asks
        // for, so the identity check is the one to refuse it.
        if (setup == u"staging check fails")
            sealed(make(source(), info(QStringLiteral("2.4.1"))));
        else
            sealed(make(source(), info(newVersion)));
        // Added after sealing: identifier, edition and version still match, and only the signature
        // check can object.
        if (setup == u"staging signature fails")
            writeFile(source() + QStringLiteral("/Contents/Resources/Artwork.bin"), "changed after sealing");
        // A named pipe is neither file, folder nor link, and opening one for reading would block
        // until a writer came. The row expects a file error instead of a hang.
        if (setup == u"copy fails")
            QCOMPARE(
                ::mkfifo(QFile::encodeName(source() + QStringLiteral("/Contents/Resources/pipe")).constData(), 0600),
                0);

        // Only the home folder is made here, so the placement has to create the Applications
        // folder itself.
        if (setup == u"fresh install without Applications folder") {
            QVERIFY(QDir().mkpath(home()));
            return;
        }
        // The link leads to a real, writable folder, so a placement that followed it would
        // succeed; the row expects a refusal.
        if (setup == u"Applications folder is a link") {
            QVERIFY(QDir().mkpath(path(QStringLiteral("Elsewhere"))));
            QVERIFY(QDir().mkpath(home()));
            QVERIFY(QFile::link(path(QStringLiteral("Elsewhere")), applications()));
            return;
        }
        QVERIFY(QDir().mkpath(applications()));
        // Rows whose name begins with "fresh" leave the destination empty; a name that none of the
        // branches below knows gets the previous version installed. Renaming a row can therefore
        // change its situation.
        const bool fresh = setup.startsWith(u"fresh");
        // The link leads to a sealed application with the right identifier, so the link itself is
        // the sole reason for refusing.
        if (setup == u"destination is a link") {
            sealed(make(path(QStringLiteral("Other/Quor Vessa.app")), info(previousVersion)));
            QVERIFY(QFile::link(path(QStringLiteral("Other/Quor Vessa.app")), destination()));
        } else if (setup == u"destination is a plain file") {
            writeFile(destination(), "a note");
        } else if (setup == u"destination has no Info.plist") {
            // An executable in the usual place, but nothing that says which application this is.
            writeFile(destination() + QStringLiteral("/Contents/MacOS/QuorVessa"), thinHeader(cpuARM64), true);
        } else if (setup == u"destination is another application") {
            sealed(make(destination(), info(previousVersion, "CFBundleIdentifier", "example.other.app")));
        } else if (setup == u"another edition is replaced") {
            // The identifier is the same and only the edition differs, which is no conflict: the
            // row expects a normal replacement.
            sealed(make(destination(), info(previousVersion, "QuorVessaEdition", "lite")));
        } else if (!fresh) {
            sealed(make(destination(), info(previousVersion)));
        }

        // Cancelled before installBundle is even called, so the placement has to stop without
        // trying a rename.
        if (setup == u"cancelled before the destination is touched")
            cancellation.cancel();
        // A real process whose executable lies inside the installed bundle. It sleeps for 60
        // seconds, and cleanup() ends it sooner.
        if (setup == u"installed application is running") {
            const QString helper = destination() + QStringLiteral("/Contents/MacOS/Helper");
            QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), helper));
            runningHelper.start(helper, {QStringLiteral("60")});
            QVERIFY(runningHelper.waitForStarted());
        }
        if (setup == u"exchange fails")
            renames.failingSwaps = {1};
        if (setup == u"swap back fails")
            renames.failingSwaps = {2};
        // The copy has passed its checks at the staging location by the time it is moved in, so
        // only a second verification at the destination can notice this file. "swap back fails"
        // needs the damage too, because without it there would be no reason to swap back. The
        // match by contains() serves the replacing and the fresh row alike.
        if (setup.contains(u"fails its signature in place") || setup == u"swap back fails")
            renames.afterFirstMoveIn = [](const QString& at) {
                writeFile(at + QStringLiteral("/Contents/Resources/Artwork.bin"), "changed in place");
            };
        // Overwriting the executable breaks the seal as well, yet these rows expect
        // APP_ARCHITECTURE: the processor check has to come before the signature check.
        if (setup.contains(u"fails its check in place"))
            renames.afterFirstMoveIn = [](const QString& at) {
                writeFile(at + QStringLiteral("/Contents/MacOS/QuorVessa"), thinHeader(foreignProcessor()), true);
            };
        // The installed application gives way to a link between the installer's checks and the
        // swap, so the swap carries the link to the staging name. The snapshot is taken once
        // everything is in place, to show later that removing the link left its target alone.
        if (setup == u"destination becomes a link before the exchange")
            renames.beforeFirstSwap = [this](const QString& at) {
                sealed(make(path(QStringLiteral("Other/Quor Vessa.app")), info(previousVersion)));
                QVERIFY(QDir(at).removeRecursively());
                QVERIFY(QFile::link(path(QStringLiteral("Other/Quor Vessa.app")), at));
                linkedBundle = snapshot(path(QStringLiteral("Other")));
            };
        // The destination was free when the installer looked and is occupied when the move
        // happens. The snapshot lets the test show that the item survives untouched.
        if (setup == u"fresh, something appears before the move")
            renames.beforeExclusiveMove = [this](const QString& at) {
                writeFile(at + QStringLiteral("/Contents/Notes.txt"), "made meanwhile");
                intruder = snapshot(at, true);
            };
    }

private slots:
    void initTestCase() {
        originalHome = qgetenv("HOME");
        InstallerTools::setCodesignPath(QStringLiteral(CODESIGN_TOOL));
        // From here on the installer's renames go through this object, which passes them on to the
        // real ones unless a test says otherwise.
        AtomicRename::install(&renames);
    }
    void cleanupTestCase() {
        // The installed pointer refers to a member of this object, so it is withdrawn before the
        // object goes away.
        AtomicRename::install(nullptr);
        InstallerTools::setCodesignPath(QString());
        qputenv("HOME", originalHome);
    }
    void init() {
        // The folder comes first because home() and the other path helpers are built from it.
        directory = std::make_unique<QTemporaryDir>();
        QVERIFY(directory->isValid());
        qputenv("HOME", QFile::encodeName(home()));
        renames.failingSwaps.clear();
        renames.beforeExclusiveMove = nullptr;
        renames.beforeFirstSwap = nullptr;
        renames.afterFirstMoveIn = nullptr;
        renames.swaps = 0;
        renames.tried = 0;
        renames.steps = nullptr;
        // A cancelled token would stop every later placement that uses it, so each row gets a new
        // one.
        cancellation = CancellationToken();
        intruder.clear();
        linkedBundle.clear();
    }
    void cleanup() {
        // The helper runs from inside the temporary folder, so it is ended before the folder is
        // deleted.
        if (runningHelper.state() != QProcess::NotRunning) {
            runningHelper.kill();
            runningHelper.waitForFinished();
        }
        directory.reset();
    }

    // The row's name is more than a label: placesBundle() passes it to prepare(), which picks the
    // situation by it. A new row needs a matching branch there unless the default, an installed
    // previous version, is what it wants.
    void placesBundle_data() {
        // How many renames the placement tries: none for every failure before the destination is touched.
        QTest::addColumn<int>("renamesTried");
        // The text outcomeOf() gives: empty for success, "CODE: message" for an installer error,
        // "platform: ..." for a system error.
        QTest::addColumn<QString>("expected");
        // What the destination holds afterwards: "new", "unchanged" (everything in the Applications folder as before),
        // "absent", "rejected" (the new copy, the previous one kept at the staging location) or "intruder".
        QTest::addColumn<QString>("destinationAfter");
        // Fills in the first column and returns the row, so the other two are streamed after the
        // call.
        const auto row = [](const char* setup, int renamesTried) -> QTestData& {
            return QTest::newRow(setup) << renamesTried;
        };

        row("replaces the installed application", 1) << QString() << "new";
        row("fresh install without Applications folder", 1) << QString() << "new";
        row("fresh install into an empty Applications folder", 1) << QString() << "new";
        row("another edition is replaced", 1) << QString() << "new";
        // The previous item, a link by then, is removed as a link: what it points to stays.
        row("destination becomes a link before the exchange", 1) << QString() << "new";
        row("Applications folder is a link", 0)
            << "INSTALL_LOCATION: Your Applications folder must be a regular folder."
            << "unchanged";
        row("copy fails", 0) << "platform: file"
                             << "unchanged";
        row("staging check fails", 0)
            << "APP_IDENTITY: The application does not match the selected Quor Vessa edition and version."
            << "unchanged";
        row("staging signature fails", 0) << "APP_SIGNATURE: The application failed its code-signature verification. "
                                             "Please download it again."
                                          << "unchanged";
        row("cancelled before the destination is touched", 0) << "platform: cancelled"
                                                              << "unchanged";
        row("installed application is running", 0)
            << "APP_RUNNING: Quit Quor Vessa before installing or reinstalling it."
            << "unchanged";
        row("destination is a link", 0) << conflict << "unchanged";
        row("destination is a plain file", 0) << conflict << "unchanged";
        row("destination has no Info.plist", 0) << conflict << "unchanged";
        row("destination is another application", 0) << conflict << "unchanged";
        // The one rename is the swap that fails; with nothing exchanged there is nothing to swap
        // back.
        row("exchange fails", 1)
            << "INSTALL_REPLACE: The existing application could not be replaced. Close Quor Vessa and try again."
            << "unchanged";
        // Two renames: the swap that brings the new copy in and the one that brings the previous
        // application back.
        row("new copy fails its check in place", 2)
            << "APP_ARCHITECTURE: This application is not compatible with this Mac’s processor."
            << "unchanged";
        row("new copy fails its signature in place", 2) << "APP_SIGNATURE: The application failed its code-signature "
                                                           "verification. Please download it again."
                                                        << "unchanged";
        // The %1 stands for the path of the kept copy, known only after the run because its name
        // contains a new UUID each time.
        row("swap back fails", 2) << "INSTALL_ROLLBACK: Installation could not be verified. Your previous application "
                                     "is preserved at %1."
                                  << "rejected";
        // The move is tried once and refused because the destination now exists; it is neither
        // repeated nor turned into an overwrite.
        row("fresh, something appears before the move", 1)
            << "INSTALL_COPY: Quor Vessa could not be moved into your Applications folder."
            << "intruder";
        // The rejected copy goes back to the staging name before it is removed: the move in and the move back.
        row("fresh copy fails its check in place", 2)
            << "APP_ARCHITECTURE: This application is not compatible with this Mac’s processor."
            << "absent";
        row("fresh copy fails its signature in place", 2) << "APP_SIGNATURE: The application failed its code-signature "
                                                             "verification. Please download it again."
                                                          << "absent";
    }
    // Runs one row: prepare, take snapshots, place, compare. The snapshots follow prepare() and
    // precede the placement, so they show exactly what the placement found.
    void placesBundle() {
        QFETCH(int, renamesTried);
        QFETCH(QString, expected);
        QFETCH(QString, destinationAfter);
        prepare(QString::fromLatin1(QTest::currentDataTag()));
        const QStringList sourceContents = snapshot(source(), true);
        const QStringList applicationsBefore = snapshot(applications());
        const QStringList previousContents = snapshot(destination(), true);

        ProductInstaller installer;
        QSignalSpy progress(&installer, &ProductInstaller::progressChanged);
        const QString outcome =
            outcomeOf([&] { awaitTask(installer.installBundle(source(), identity, newVersion, cancellation)); });

        const QStringList staged = stagingItems();
        if (destinationAfter == u"rejected") {
            // One item and not two: the previous application is kept without a lock file, and that
            // is what stops later placements from removing it as abandoned.
            QCOMPARE(staged.size(), 1);
            QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(stagingPattern))
                         .match(staged.first())
                         .hasMatch(),
                     qPrintable(staged.first()));
            const QString kept = applications() + u'/' + staged.first();
            QCOMPARE(outcome, expected.arg(kept));
            // The only good copy left is the previous application, so it must be whole and its
            // seal still valid. The destination meanwhile holds the new version with the damage
            // done in place.
            QCOMPARE(snapshot(kept, true), previousContents);
            QCOMPARE(verifyStrictly(kept), 0);
            QCOMPARE(versionOf(destination()), newVersion);
            QVERIFY(verifyStrictly(destination()) != 0);
        } else {
            QCOMPARE(outcome, expected);
            // Whatever the outcome, neither a staging copy nor its lock file may remain.
            QCOMPARE(staged, QStringList());
        }
        if (destinationAfter == u"new") {
            QCOMPARE(snapshot(destination(), true), sourceContents);
            QCOMPARE(verifyStrictly(destination()), 0);
        } else if (destinationAfter == u"unchanged") {
            // Covers the whole Applications folder and not just the destination, so a stray item
            // beside it would show too.
            QCOMPARE(snapshot(applications()), applicationsBefore);
        } else if (destinationAfter == u"absent") {
            QVERIFY(!QFileInfo::exists(destination()));
        } else if (destinationAfter == u"intruder") {
            QCOMPARE(snapshot(destination(), true), intruder);
        }
        if (!linkedBundle.isEmpty())
            QCOMPARE(snapshot(path(QStringLiteral("Other"))), linkedBundle);
        QCOMPARE(renames.tried, renamesTried);
        // The placement reports progress once, 0.98, and only when it succeeds; a failed one
        // reports nothing.
        QCOMPARE(progress.size(), destinationAfter == u"new" ? 1 : 0);
        if (!progress.isEmpty())
            QCOMPARE(progress.first().first().toDouble(), 0.98);
    }

    // The copy reaches the disk before it takes the destination's place: after a power loss the destination
    // holds the previous application or the whole new one, never files without their contents.
    void flushesTheCopyBeforeItsExchange_data() {
        QTest::addColumn<QString>("expected");
        QTest::newRow("replaces the installed application") << QString();
        QTest::newRow("fresh install into an empty Applications folder") << QString();
        // prepare() knows no such name, so this row gets its default: the previous version is
        // installed and must survive.
        QTest::newRow("flush fails") << "platform: file";
    }
    // The flush observer and the rename layer write into one list, so the order of the two
    // operations can be read from it.
    void flushesTheCopyBeforeItsExchange() {
        QFETCH(QString, expected);
        const QString setup = QString::fromLatin1(QTest::currentDataTag());
        prepare(setup);
        const QStringList applicationsBefore = snapshot(applications());
        QStringList steps;
        renames.steps = &steps;
        // Throwing from the observer stands for a disk that fails to flush; the placement has to
        // end with that error.
        BundleCopy::setFlushObserver([&](const QString& at) {
            steps << QStringLiteral("flush ") + at;
            if (setup == u"flush fails")
                throw PlatformError::fromErrno(EIO, at);
        });

        ProductInstaller installer;
        const QString outcome =
            outcomeOf([&] { awaitTask(installer.installBundle(source(), identity, newVersion, cancellation)); });
        // Taken out before the first comparison: a failing QCOMPARE returns at once and would
        // leave behind an observer that refers to local variables.
        BundleCopy::setFlushObserver({});

        QCOMPARE(outcome, expected);
        QVERIFY2(!steps.isEmpty(), "nothing was flushed");
        // The staging name is new on each run, so it is taken from the first step by cutting off
        // the leading "flush ".
        const QString staging = steps.first().mid(QStringLiteral("flush ").size());
        QVERIFY2(staging.startsWith(applications() + u'/' + stagingPrefix), qPrintable(steps.first()));
        if (expected.isEmpty()) {
            // The whole list is compared: one flush, then one rename, both of the same staging
            // copy. A second flush, a missing one or the reverse order would fail.
            QCOMPARE(steps, (QStringList{QStringLiteral("flush ") + staging, QStringLiteral("rename ") + staging}));
            QCOMPARE(snapshot(destination(), true), snapshot(source(), true));
        } else {
            // No rename may follow a failed flush.
            QCOMPARE(steps, QStringList{QStringLiteral("flush ") + staging});
            QCOMPARE(snapshot(applications()), applicationsBefore);
        }
        QCOMPARE(stagingItems(), QStringList());
    }

    // A placement killed at any moment leaves the previous or the new application, complete and sealed.
    void destinationStaysCompleteWhenKilled() {
        const QString older = bulky(path(QStringLiteral("Older/Quor Vessa.app")), previousVersion);
        const QString newer = bulky(path(QStringLiteral("Newer/Quor Vessa.app")), newVersion);
        ProductInstaller installer;
        // Installs a first version, so that even a child killed during its first placement has to
        // leave a complete application behind.
        QCOMPARE(outcomeOf([&] { awaitTask(installer.installBundle(older, identity, previousVersion)); }), QString());
        const QMap<QString, QStringList> complete{{previousVersion, snapshot(older, true)},
                                                  {newVersion, snapshot(newer, true)}};

        // Printed so that a failing run's choices of placement and delay can be drawn again; the
        // timing of the processes still varies.
        const quint32 seed = std::random_device()();
        qInfo("seed %u", seed);
        std::mt19937 random(seed);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home());
        for (int round = 0; round < 25; ++round) {
            QProcess child;
            child.setProcessEnvironment(environment);
            // The child gets both bundles with their versions and places them in turn, printing
            // "placing" for each placement.
            child.start(QStringLiteral(PLACEMENT_LOOP),
                        {QStringLiteral(CODESIGN_TOOL), identity.bundleID, older, previousVersion, newer, newVersion});
            QVERIFY(child.waitForStarted());
            // Into the first, second or third placement, then up to about one placement further.
            const int placements = std::uniform_int_distribution(1, 3)(random);
            QByteArray announced;
            // One read may bring half a line or several lines, so the count is taken over
            // everything received so far.
            while (announced.count("placing\n") < placements) {
                QVERIFY2(child.waitForReadyRead(30000), child.readAllStandardError().constData());
                announced += child.readAllStandardOutput();
            }
            // Up to 350 ms more, so that over the 25 rounds the kill lands in different phases of
            // a placement.
            QThread::usleep(std::uniform_int_distribution(0, 350000)(random));
            child.kill();
            QVERIFY(child.waitForFinished(30000));
            // Shows that the child was still at work when the kill came. Had it ended by itself,
            // say because a placement failed, the round would prove nothing.
            QVERIFY2(child.exitStatus() == QProcess::CrashExit, child.readAllStandardError().constData());

            const QString version = versionOf(destination());
            // An unreadable bundle makes versionOf() return an error text, which is no key of the
            // map and is printed as the reason.
            QVERIFY2(complete.contains(version), qPrintable(version));
            QCOMPARE(snapshot(destination(), true), complete[version]);
            QCOMPARE(verifyStrictly(destination()), 0);
        }

        // What the killed placements left, staging copies and their lock files, goes with the next one.
        QCOMPARE(outcomeOf([&] { awaitTask(installer.installBundle(newer, identity, newVersion)); }), QString());
        QCOMPARE(stagingItems(), QStringList());
    }

    // A placement killed while it checks its staging copy leaves it behind; the next placement removes it, and leaves
    // alone the staging copy of one still running, which then goes on to its end.
    void removesOnlyWhatNoRunningPlacementHolds() {
        const QString older = bulky(path(QStringLiteral("Older/Quor Vessa.app")), previousVersion);
        const QString newer = bulky(path(QStringLiteral("Newer/Quor Vessa.app")), newVersion);
        ProductInstaller installer;
        QCOMPARE(outcomeOf([&] { awaitTask(installer.installBundle(older, identity, previousVersion)); }), QString());
        // A signing tool that waits while the gate exists: a placement using it stops with its staging copy complete.
        const QString gate = path(QStringLiteral("gate"));
        writeFile(gate, "");
        const QString gated = path(QStringLiteral("gated-codesign"));
        // Once the gate is gone, exec replaces the shell with the real tool and passes the
        // arguments on unchanged, so the caller gets that tool's exit code.
        writeFile(gated,
                  "#!/bin/sh\nwhile [ -e '" + QFile::encodeName(gate) + "' ]; do sleep 0.05; done\nexec '" +
                      CODESIGN_TOOL + "' \"$@\"\n",
                  true);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home());
        // Starts a child placement and returns when its staging copy is complete and it waits at
        // the gate. What was there before is subtracted from the listing, which leaves this
        // child's own copy and lock file.
        const auto startStalled = [&](QProcess& placement) {
            const QStringList before = stagingItems();
            placement.setProcessEnvironment(environment);
            placement.start(QStringLiteral(PLACEMENT_LOOP),
                            {gated, identity.bundleID, newer, newVersion, older, previousVersion});
            QVERIFY(placement.waitForStarted());
            QTRY_COMPARE_WITH_TIMEOUT(stagingItems().size(), before.size() + 2, 30000); // the copy and its lock
            QStringList added = stagingItems();
            for (const QString& item : before)
                added.removeOne(item);
            const QString copy = applications() + u'/' + added.filter(QStringLiteral(".app")).value(0);
            // The copy's folder appears before its files are all there, so the test waits until
            // the contents match the source.
            QTRY_COMPARE_WITH_TIMEOUT(snapshot(copy, true), snapshot(newer, true), 30000);
        };

        // The running one first: the killed one's own start leaves its staging copy alone.
        QProcess running;
        startStalled(running);
        // The running placement's copy and lock file, the two items that must still be there at
        // the end.
        const QStringList held = stagingItems();
        QProcess killed;
        startStalled(killed);
        killed.kill();
        QVERIFY(killed.waitForFinished(30000));
        const QStringList before = stagingItems();
        // A copy and a lock file for each of the two placements: a killed process gets no chance
        // to clean up after itself.
        QCOMPARE(before.size(), 4);
        QMap<QString, QStringList> contents;
        for (const QString& item : before)
            contents.insert(item, snapshot(applications() + u'/' + item, true));

        // This process uses the real signing tool and not the gated one, so its placement finishes
        // while the gate still holds the other.
        QCOMPARE(outcomeOf([&] { awaitTask(installer.installBundle(newer, identity, newVersion)); }), QString());

        const QStringList after = stagingItems();
        QCOMPARE(after, held);
        for (const QString& item : after)
            QCOMPARE(snapshot(applications() + u'/' + item, true), contents.value(item));
        // Lets the waiting placement go on; it has to finish although another placement has
        // completed in the meantime.
        QVERIFY(QFile::remove(gate));
        QByteArray announced;
        // The second "placing" comes when the loop moves on to its next placement, so the first
        // one has ended by then.
        while (announced.count("placing\n") < 2) {
            QVERIFY2(running.waitForReadyRead(30000), running.readAllStandardError().constData());
            announced += running.readAllStandardOutput();
        }
        running.kill();
        QVERIFY(running.waitForFinished(30000));
        // The kill may fall into that next placement, so either version can lie here; the seal
        // must hold in both cases.
        QCOMPARE(verifyStrictly(destination()), 0);
    }

    // Another placement's staging copy is removed only when its lock file is a plain file nobody holds, and then as it
    // is: a link is removed as a link. One without its lock file was kept on purpose and stays.
    void removesAbandonedStagingAsItIs_data() {
        QTest::addColumn<QString>("lock"); // "file", "link" or "none"
        QTest::addColumn<bool>("copyIsLink");
        QTest::addColumn<bool>("removed");
        QTest::newRow("abandoned copy") << "file" << false << true;
        QTest::newRow("abandoned copy that is a link") << "file" << true << true;
        QTest::newRow("copy kept without its lock file") << "none" << false << false;
        QTest::newRow("lock file that is a link") << "link" << false << false;
    }
    // Leaves a staging copy and perhaps a lock file by hand, then runs an ordinary placement and
    // looks at what it cleared away.
    void removesAbandonedStagingAsItIs() {
        QFETCH(QString, lock);
        QFETCH(bool, copyIsLink);
        QFETCH(bool, removed);
        sealed(make(source(), info(newVersion)));
        QVERIFY(QDir().mkpath(applications()));
        const QString elsewhere = path(QStringLiteral("Elsewhere"));
        // Lies outside the Applications folder as the target of the links. Following a link while
        // deleting would lose this file.
        writeFile(elsewhere + QStringLiteral("/Contents/kept.txt"), "kept");
        // Has the form of a real staging name. The copy and the lock file share it and differ only
        // in their extension, which is how they belong together.
        const QString name = QStringLiteral(".quorvessa-stage-6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F");
        const QString copy = applications() + u'/' + name + QStringLiteral(".app");
        if (copyIsLink)
            QVERIFY(QFile::link(elsewhere, copy));
        else
            writeFile(copy + QStringLiteral("/Contents/Info.plist"), "left");
        if (lock == u"file")
            writeFile(applications() + u'/' + name + QStringLiteral(".lock"), "");
        else if (lock == u"link")
            QVERIFY(QFile::link(elsewhere + QStringLiteral("/Contents/kept.txt"),
                                applications() + u'/' + name + QStringLiteral(".lock")));
        const QStringList outside = snapshot(elsewhere);
        const QStringList before = stagingItems();

        ProductInstaller installer;
        // The placement itself succeeds in each row, whether or not it removes what it found.
        QCOMPARE(outcomeOf([&] { awaitTask(installer.installBundle(source(), identity, newVersion)); }), QString());

        QCOMPARE(stagingItems(), removed ? QStringList() : before);
        QCOMPARE(snapshot(elsewhere), outside);
    }

    // Read-only folders in a bundle go with it when the placement removes a copy, as they do for a user who is not
    // root; nothing is left half-deleted beside the destination or at it.
    void removesReadOnlyFolders_data() {
        QTest::addColumn<bool>("installedBefore");
        QTest::addColumn<bool>("failsInPlace");
        QTest::addColumn<QString>("expected");
        const QString architecture =
            QStringLiteral("APP_ARCHITECTURE: This application is not compatible with this Mac’s processor.");
        QTest::newRow("replaced application") << true << false << QString();
        QTest::newRow("replacement failing its check in place") << true << true << architecture;
        QTest::newRow("fresh copy failing its check in place") << false << true << architecture;
    }
    void removesReadOnlyFolders() {
        // Root may delete from a folder whatever its mode, so the checks below say something only
        // for a user without that right.
        QV_RUN_UNPRIVILEGED();
        QFETCH(bool, installedBefore);
        QFETCH(bool, failsInPlace);
        QFETCH(QString, expected);
        const auto withReadOnlyFolder = [](const QString& bundle, const QString& version) {
            make(bundle, info(version));
            writeFile(bundle + QStringLiteral("/Contents/Resources/Locked/Note.txt"), version.toUtf8());
            sealed(bundle);
            // Deleting a file needs write permission on its folder, which 0555 denies to the owner
            // too. The mode is set last, since the file could not be written afterwards.
            QCOMPARE(
                ::chmod(QFile::encodeName(bundle + QStringLiteral("/Contents/Resources/Locked")).constData(), 0555), 0);
        };
        withReadOnlyFolder(source(), newVersion);
        ProductInstaller installer;
        const auto place = [&] {
            return outcomeOf([&] { awaitTask(installer.installBundle(source(), identity, newVersion)); });
        };
        // Installed by a placement of its own, so the application to be replaced carries the
        // read-only folder just as an installed one would.
        if (installedBefore) {
            const QString older = path(QStringLiteral("Older/Quor Vessa.app"));
            withReadOnlyFolder(older, previousVersion);
            QCOMPARE(outcomeOf([&] { awaitTask(installer.installBundle(older, identity, previousVersion)); }),
                     QString());
        }
        // Set only now, because the older application above is moved in through the same rename
        // layer and would have been damaged as well.
        if (failsInPlace)
            renames.afterFirstMoveIn = [](const QString& at) {
                writeFile(at + QStringLiteral("/Contents/MacOS/QuorVessa"), thinHeader(foreignProcessor()), true);
            };

        QCOMPARE(place(), expected);

        QCOMPARE(stagingItems(), QStringList());
        if (installedBefore) {
            QCOMPARE(versionOf(destination()), failsInPlace ? previousVersion : newVersion);
        } else {
            QVERIFY(!QFileInfo::exists(destination()));
            // With the interference gone the same placement must succeed, which shows that the
            // rejected copy left nothing in the way.
            renames.afterFirstMoveIn = nullptr;
            QCOMPARE(place(), QString());
            QCOMPARE(versionOf(destination()), newVersion);
        }
        QCOMPARE(verifyStrictly(destination()), 0);
    }
};

QTEST_GUILESS_MAIN(TestBundlePlacement)
#include "TestBundlePlacement.moc"
