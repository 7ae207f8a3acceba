/*
 * Drives whole installations through ProductInstaller, with real disk images, the hdiutil and
 * codesign tools and a local service in place of the network. Two images are built once; before
 * each test row a new folder supplies HOME and TMPDIR, and a new service and installer are made,
 * with the installer's signals recorded in one list. A test chooses what the service answers, may
 * swap the hdiutil path for a script, runs the installation until it ends, then compares the
 * outcome text, the recorded signals and what is left on disk. After the row the installer and
 * service go first, then volumes still mounted, and last the folder that held them.
 */
#include "DeviceIdentity.h"
#include "InstallerTools.h"
#include "LoopbackService.h"
#include "ProductInstaller.h"
#include "RunningApplications.h"
#include "installer/BundleFixture.h"
#include "installer/Outcome.h"
#include "support/AwaitTask.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

using namespace BundleFixture;
using Response = LoopbackService::Response;

namespace {

// The path part comes back as the request target in installsFromTheServiceIntoApplications, so the
// two have to change together.
const QString imageURL = QStringLiteral("https://account.quorvessa.example/downloads/quor-vessa-2.4.0.dmg");
const QString version = QStringLiteral("2.4.0");
// Matches upper-case hexadecimal digits only and has no anchors: toolRuns finds it inside longer
// paths, while the first test anchors it to match a whole entry.
const QString workPattern =
    QStringLiteral("quorvessa-install-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

// Failure texts have the form "CODE: message". The tests cut at the first ": " to get what
// errorMessage should hold, here "The downloaded installer failed its integrity check. Please try
// again."
const QString checksum =
    QStringLiteral("DOWNLOAD_CHECKSUM: The downloaded installer failed its integrity check. Please try again.");
const QString mountFailed = QStringLiteral("INSTALL_MOUNT: The verified installer could not be mounted.");
// The one failure here that comes after the application is in place: the row expecting it also
// expects the phase "Installed" and an existing bundle.
const QString cleanupFailed = QStringLiteral("INSTALL_CLEANUP: Quor Vessa was installed, but its installer volume "
                                             "could not be ejected. Eject the Quor Vessa volume in Finder.");

// The fixture bundle gets a header for the processor the test runs on, matching the architecture
// key under which product() files the download. Anything other than "arm64" is taken as x86_64.
QByteArray processorOfThisMachine() {
    return thinHeader(DeviceIdentity::architecture() == u"arm64" ? cpuARM64 : cpuX86_64);
}

// Blocks until the tool ends. QProcess::execute returns a negative number when the tool cannot
// start or crashes, so a comparison with 0 covers those cases as well as a failing exit code.
int runTool(const char* tool, const QStringList& arguments) {
    return QProcess::execute(QString::fromUtf8(tool), arguments);
}

// Permission bits as octal text without a leading zero: a folder open to its owner alone gives
// "700", an ordinary one "755". A path that cannot be read gives "absent", which can't be mistaken
// for a mode.
QString mode(const QString& path) {
    struct stat attributes;
    if (::stat(QFile::encodeName(path).constData(), &attributes) != 0)
        return QStringLiteral("absent");
    return QString::number(attributes.st_mode & 07777, 8);
}

// SHA-256 in lower-case hexadecimal, which is why checksTheDigest needs toUpper for its other
// spelling. The file is hashed from the device instead of being loaded whole; one that cannot be
// opened gives an empty string.
QString digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// A mounted volume has another device number than the folder containing its mount point, so the
// path is compared with its parent. If either cannot be read the answer is false: a missing mount
// point counts as not mounted.
bool isSeparateFileSystem(const QString& path) {
    struct stat inside, outside;
    return ::stat(QFile::encodeName(path).constData(), &inside) == 0 &&
           ::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &outside) == 0 &&
           inside.st_dev != outside.st_dev;
}

// The process table is the whole machine's, where other tests run bundles of the product's identifier.
struct FixedRunningApplications final : RunningApplications {
    // Set by a test before it installs; init puts it back to false because this object outlives
    // the single row.
    bool running = false;
    // Answers true for the fixture's bundle identifier alone, so a query for another identifier
    // gets false even while the flag is set.
    bool isRunning(const QString& bundleIdentifier) const override {
        return running && bundleIdentifier == u"example.quorvessa.app";
    }
};

// Runs an installation to its end; "" for success, else what it threw.
QString installOutcome(ProductInstaller& installer, const CatalogProduct& product,
                       const CancellationToken& cancellation = {}) {
    // Uses the same "full" edition that installedURL is later asked about. With the default token
    // nothing can cancel the run; a test that wants to cancel passes its own and keeps it.
    return outcomeOf([&] { awaitTask(installer.install(product, QStringLiteral("full"), cancellation)); });
}

} // namespace

// The images and their digests are shared by all rows and stay unchanged after initTestCase,
// whereas directory, service, installer and published belong to one row and are renewed by init.
class TestInstallationPipeline : public QObject {
    Q_OBJECT

    QTemporaryDir fixtures;
    QString image;
    // Digest and size describe the same file as image; product() puts both in the catalog entry,
    // so an image changed after initTestCase would fail its download checks.
    QString imageDigest;
    qint64 imageBytes = 0;
    // An image whose application is a link to a valid bundle outside the volume.
    QString linkingImage;
    QString linkingDigest;
    // Also the target of the link inside linkingImage, so it has to stay on disk for as long as
    // that image is used.
    QString sourceBundle;

    // cleanup releases these in the opposite order: the installer was built from the service's
    // transport options, and the folder contains what both runs left behind.
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<LoopbackService> service;
    std::unique_ptr<ProductInstaller> installer;
    FixedRunningApplications runningApplications;
    // Saved once, before init first changes the variables, so they hold the values the test run
    // began with.
    QByteArray originalHome, originalTemporary;
    // What the installer published, in order: "will" before every change, then "phase:…", "progress:…", ….
    QStringList published;

    // This path and the ones below are worked out from directory, so they can be asked for only
    // between init and the end of cleanup.
    QString temporary() const { return directory->filePath(QStringLiteral("tmp")); }
    QString installedBundle() const { return directory->filePath(QStringLiteral("home/Applications/Quor Vessa.app")); }
    // Lists links as well as folders. Lock files start with a dot and so do not match the pattern,
    // even though hidden entries are included.
    QStringList workDirectories() const {
        return QDir(temporary()).entryList({QStringLiteral("quorvessa-install-*")}, QDir::AllEntries | QDir::Hidden);
    }

    // Builds an entry with a download for this machine's architecture and no other. Digest and
    // size are parameters so that a test can describe a wrong digest, the linking image or a body
    // that is no image.
    CatalogProduct product(const QString& digest, qint64 bytes) const {
        CatalogProduct entry{QStringLiteral("quor-vessa"), QStringLiteral("Quor Vessa"), version, QString(), {}};
        entry.downloads.insert(DeviceIdentity::architecture(), DownloadAsset{imageURL, digest, bytes, version});
        return entry;
    }
    CatalogProduct product() const { return product(imageDigest, imageBytes); }

    void serveImage(const QString& file) {
        Response served;
        served.bodyFile = file;
        service->respondWith(served);
    }
    void serveImage() { serveImage(image); }

    // The published changes without the announcements; the download's progress values collapsed into one entry.
    QStringList steps() const {
        // The number of progress values during a download depends on how the bytes arrive, so they
        // can't be listed exactly. For example "phase:Downloading…", "progress:0.1",
        // "progress:0.4", "phase:Verifying download" becomes the first phase, "progress:download"
        // and the second phase.
        QStringList result;
        for (const QString& entry : published) {
            if (entry == u"will")
                continue;
            // Whether the download is under way is read from the result built so far: its phase
            // has been seen and the verifying phase has not. Values before and after that window,
            // such as 0 and 0.68, are kept as they are.
            const bool downloading = !result.isEmpty() &&
                                     result.contains(QStringLiteral("phase:Downloading Quor Vessa")) &&
                                     !result.contains(QStringLiteral("phase:Verifying download"));
            if (downloading && entry.startsWith(u"progress:")) {
                // Joins neighbouring values only. A different entry between two of them would
                // produce a second "progress:download" and so show up in a comparison.
                if (result.last() != u"progress:download")
                    result << QStringLiteral("progress:download");
                continue;
            }
            result << entry;
        }
        return result;
    }
    // The progress values published while downloading.
    QList<double> downloadProgress() const {
        // Each phase entry switches collecting on or off, so values of other phases are left out.
        // The prefix "progress:" has nine characters, hence mid(9): "progress:0.65" gives 0.65.
        QList<double> values;
        bool downloading = false;
        for (const QString& entry : published) {
            if (entry.startsWith(u"phase:"))
                downloading = entry == u"phase:Downloading Quor Vessa";
            else if (downloading && entry.startsWith(u"progress:"))
                values << entry.mid(9).toDouble();
        }
        return values;
    }

    // A disk-image tool that logs each run and then does what the row says for attach, detach and forced detach.
    QString scriptedHdiutil(const QByteArray& attach, const QByteArray& detach, const QByteArray& forced) {
        const QString path = directory->filePath(QStringLiteral("hdiutil"));
        // The real tool's path is put between single quotes in the script, so the shell takes it
        // as one word.
        const QByteArray real = QByteArray(HDIUTIL_TOOL);
        // The word REAL in a row stands for the real tool with the arguments unchanged. "REAL
        // >/dev/null; exit 1" thus does the actual work, hides the output and still reports
        // failure.
        auto action = [&real](QByteArray body) { return body.replace("REAL", "'" + real + "' \"$@\""); };
        // The log line is written before the action, so a run that fails is recorded too. In the
        // case statement "detach -force" has to come before "detach *": the shell takes the first
        // pattern that matches, and the wider one would swallow forced detaches as well.
        writeFile(path,
                  "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(toolLog()) + "'\n" +
                      "case \"$1 $2\" in\n" + "'attach '*) " + action(attach) + " ;;\n" + "'detach -force') " +
                      action(forced) + " ;;\n" + "'detach '*) " + action(detach) + " ;;\n" + "esac\n",
                  true);
        return path;
    }
    // Lies in the row's own folder, so a row starts without a log from the one before.
    QString toolLog() const { return directory->filePath(QStringLiteral("hdiutil.log")); }
    // The runs of the scripted tool, the work directory written as "W".
    QStringList toolRuns() const {
        // No log means the scripted tool was not run, which gives an empty list.
        QFile file(toolLog());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(file.readAll());
        // The UUID in the path differs from run to run, so the whole path up to it is replaced:
        // "detach …/tmp/quorvessa-install-UUID/volume" becomes "detach W/volume". The temporary
        // path is escaped because it may contain characters with a meaning in a regular
        // expression.
        text.replace(QRegularExpression(QRegularExpression::escape(temporary()) + u'/' + workPattern),
                     QStringLiteral("W"));
        return text.split(u'\n', Qt::SkipEmptyParts);
    }

private slots:
    // The order matters: the payload is written before signing, because the signature covers the
    // bundle's resources, and the bundle is signed before it is copied into the image. The digest
    // and size are taken last, from the finished file.
    void initTestCase() {
        QVERIFY(fixtures.isValid());
        const QString source = fixtures.filePath(QStringLiteral("source"));
        sourceBundle = make(source + QStringLiteral("/Quor Vessa.app"), validInfo(version), processorOfThisMachine());
        // Incompressible content, so the image arrives in many pieces.
        QByteArray payload(3 * 1024 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same bytes in each run. The 3 MiB are filled as 786432 words of
        // four bytes, which leaves no remainder.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(payload.data()), payload.size() / 4);
        writeFile(sourceBundle + QStringLiteral("/Contents/Resources/Payload.bin"), payload);
        // The identity "-" asks for an ad hoc signature, so no certificate is needed on the
        // machine.
        QCOMPARE(runTool(CODESIGN_TOOL, {QStringLiteral("--sign"), QStringLiteral("-"), sourceBundle}), 0);
        image = fixtures.filePath(QStringLiteral("quor-vessa.dmg"));
        QCOMPARE(runTool(HDIUTIL_TOOL, {QStringLiteral("create"), QStringLiteral("-srcfolder"), source, image}), 0);
        imageDigest = digestOf(image);
        imageBytes = QFileInfo(image).size();

        const QString linking = fixtures.filePath(QStringLiteral("linking"));
        QVERIFY(QDir().mkpath(linking));
        // This folder holds a link instead of a bundle, and its target is in the fixtures folder.
        // The image therefore has an entry of the expected name whose content is not on the
        // volume.
        QVERIFY(QFile::link(sourceBundle, linking + QStringLiteral("/Quor Vessa.app")));
        linkingImage = fixtures.filePath(QStringLiteral("linking.dmg"));
        QCOMPARE(runTool(HDIUTIL_TOOL, {QStringLiteral("create"), QStringLiteral("-srcfolder"), linking, linkingImage}),
                 0);
        linkingDigest = digestOf(linkingImage);
        originalHome = qgetenv("HOME");
        originalTemporary = qgetenv("TMPDIR");
    }
    void cleanupTestCase() {
        qputenv("HOME", originalHome);
        qputenv("TMPDIR", originalTemporary);
    }

    // Runs before each row of each test, so no state of the installer or the service carries over.
    void init() {
        directory = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(temporary()));
        QVERIFY(QDir().mkpath(directory->filePath(QStringLiteral("home"))));
        // The installer under test runs in this process and takes its folders from the
        // environment, so these two variables keep it out of the user's real Applications folder
        // and temporary files.
        qputenv("HOME", QFile::encodeName(directory->filePath(QStringLiteral("home"))));
        qputenv("TMPDIR", QFile::encodeName(temporary()));
        runningApplications.running = false;
        // Hands over a pointer to a member of this object; cleanup takes it back with nullptr.
        RunningApplications::install(&runningApplications);
        service = std::make_unique<LoopbackService>();
        // The service has to exist first, since its transport options are what leads the
        // installer's requests to it.
        installer = std::make_unique<ProductInstaller>(nullptr, service->transportOptions());
        published.clear();
        ProductInstaller* observed = installer.get();
        // These connections are made before a test adds its own, so by the time a test's handler
        // for a phase runs, that phase is already in published.
        connect(observed, &ProductInstaller::objectWillChange, this, [this] { published << QStringLiteral("will"); });
        connect(observed, &ProductInstaller::phaseChanged, this,
                [this](const QString& phase) { published << QStringLiteral("phase:") + phase; });
        // The number is printed in its short form: 1.0 is recorded as "progress:1" and 0.68 as
        // "progress:0.68", which is how the expected lists spell them.
        connect(observed, &ProductInstaller::progressChanged, this,
                [this](double progress) { published << QStringLiteral("progress:%1").arg(progress); });
        // A bool goes into the text as a number, so the entries read "busy:1" and "busy:0".
        connect(observed, &ProductInstaller::busyChanged, this,
                [this](bool busy) { published << QStringLiteral("busy:%1").arg(busy); });
        // A cleared message is recorded as "error:none", so clearing an error and setting one can
        // both be seen in the sequence.
        connect(observed, &ProductInstaller::errorMessageChanged, this, [this](const std::optional<QString>& message) {
            published << QStringLiteral("error:") + message.value_or(QStringLiteral("none"));
        });
    }
    // Also runs after a row that failed halfway, so it relies on nothing but what init created.
    void cleanup() {
        RunningApplications::install(nullptr);
        // An empty path withdraws the scripted or missing tool, so that the next row does not
        // inherit it.
        InstallerTools::setHdiutilPath({});
        installer.reset();
        service.reset();
        // A volume the installer could not eject is detached here, so the temporary directory can go.
        for (const QString& work : workDirectories()) {
            const QString volume = temporary() + u'/' + work + QStringLiteral("/volume");
            // The check skips work directories without a mounted volume, for which a detach would
            // just fail.
            if (isSeparateFileSystem(volume))
                runTool(HDIUTIL_TOOL, {QStringLiteral("detach"), QStringLiteral("-force"), volume});
        }
        // The next row's folder is made where this one's was not: in the temporary directory the run began with.
        qputenv("HOME", originalHome);
        qputenv("TMPDIR", originalTemporary);
        // Comes last because temporary() and workDirectories() above still need the folder, and
        // because a folder with a volume mounted in it could not be removed.
        directory.reset();
    }

    // The complete successful run: the sequence of signals, the permissions of the work directory,
    // the installed bundle and the removal of the work directory.
    void installsFromTheServiceIntoApplications() {
        serveImage();
        QStringList seenWhileDownloading;
        // Looks at the disk from within the signal, the one moment at which the work directory can
        // be seen; by the end of the run it is gone.
        connect(installer.get(), &ProductInstaller::phaseChanged, this, [&](const QString& phase) {
            if (phase != u"Downloading Quor Vessa")
                return;
            // The work directory and its mount point exist, for the owner only, before any byte arrives.
            for (const QString& work : workDirectories()) {
                const QString path = temporary() + u'/' + work;
                seenWhileDownloading << work + u' ' + mode(path) + u' ' + mode(path + QStringLiteral("/volume"));
            }
        });

        QCOMPARE(installOutcome(*installer, product()), QString());

        // Fixes both order and values: busy encloses the whole run, an old error is cleared before
        // the first phase, and progress only rises. The value 0.98 appears while the phase is
        // still "Installing", since completion is announced after the placed application and the
        // ejected volume.
        QCOMPARE(steps(),
                 (QStringList{QStringLiteral("busy:1"), QStringLiteral("error:none"), QStringLiteral("progress:0"),
                              QStringLiteral("phase:Preparing installation"),
                              QStringLiteral("phase:Downloading Quor Vessa"), QStringLiteral("progress:download"),
                              QStringLiteral("phase:Verifying download"), QStringLiteral("progress:0.68"),
                              QStringLiteral("phase:Mounting verified installer"), QStringLiteral("progress:0.73"),
                              QStringLiteral("phase:Verifying application"), QStringLiteral("progress:0.79"),
                              QStringLiteral("phase:Installing Quor Vessa"), QStringLiteral("progress:0.86"),
                              QStringLiteral("progress:0.98"), QStringLiteral("phase:Installation complete"),
                              QStringLiteral("progress:1"), QStringLiteral("busy:0")}));
        // Announcements and changes have to alternate, so the even positions must all hold "will".
        // A change sent without its announcement would move into an even position and fail here.
        for (qsizetype i = 0; i < published.size(); i += 2)
            QCOMPARE(published.at(i), QStringLiteral("will"));
        const QList<double> download = downloadProgress();
        // More than one value shows that progress is reported while data arrives and not just at
        // the end. The download takes up the first 0.65 of the whole, so a finished download ends
        // exactly there.
        QVERIFY(download.size() > 1);
        QVERIFY(std::is_sorted(download.begin(), download.end()));
        QCOMPARE(download.last(), 0.65);

        QCOMPARE(seenWhileDownloading.size(), 1);
        // The pattern is anchored, so the entry must be the name followed by "700 700" and nothing
        // else. A mount point readable by others, say "700 755", would not match.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(workPattern + QStringLiteral(" 700 700")))
                     .match(seenWhileDownloading.first())
                     .hasMatch(),
                 qPrintable(seenWhileDownloading.first()));
        QCOMPARE(installer->phase(), QStringLiteral("Installation complete"));
        QCOMPARE(installer->progress(), 1.0);
        QVERIFY(!installer->busy());
        QCOMPARE(installer->errorMessage(), std::nullopt);
        // Compares the number of entries in the two bundles; whether the contents are intact is
        // settled by the signature check that follows.
        QCOMPARE(snapshot(installedBundle()).replaceInStrings(installedBundle(), QString()).size(),
                 snapshot(sourceBundle).size());
        QCOMPARE(runTool(CODESIGN_TOOL, {QStringLiteral("--verify"), QStringLiteral("--deep"),
                                         QStringLiteral("--strict"), installedBundle()}),
                 0);
        QCOMPARE(ProductInstaller::installedURL(QStringLiteral("full")), installedBundle());
        QCOMPARE(workDirectories(), QStringList());
        // A single request for the whole image: nothing was fetched twice.
        QCOMPARE(service->requests().size(), 1);
        QCOMPARE(service->requests().first().target, QByteArray("/downloads/quor-vessa-2.4.0.dmg"));
    }

    // Makes the second call while the first is held halfway through its download, then cancels the
    // first from the same handler.
    void secondCallWhileRunningIsRefusedAndCancellingStopsTheDownload() {
        // The body has the size the catalog entry promises but other content. That content is not
        // judged, because the response stalls at half its length and the run is cancelled before
        // any digest check.
        Response stalling = Response::generated(imageBytes);
        stalling.stallAfter = imageBytes / 2;
        service->respondWith(stalling);
        CancellationToken cancellation;
        QString refusal;
        QStringList stateWhileRefused;
        // Runs inside the outer installOutcome, while that is waiting. The inner call therefore
        // meets an installer that is busy and comes back with its refusal before the outer one
        // goes on.
        connect(service.get(), &LoopbackService::stalled, this, [&] {
            const auto state = [this] {
                return QStringList{installer->phase(), QString::number(installer->progress()),
                                   QString::number(installer->busy()),
                                   installer->errorMessage().value_or(QStringLiteral("none"))};
            };
            const QStringList before = state();
            // Comparing the count as well as the state catches a refusal that sends signals
            // without changing any value.
            const qsizetype publishedBefore = published.size();
            refusal = installOutcome(*installer, product());
            stateWhileRefused = state();
            QCOMPARE(stateWhileRefused, before);
            QCOMPARE(published.size(), publishedBefore);
            // Cancelled after the comparisons, so that they see the running download and not its
            // end.
            cancellation.cancel();
        });

        const QString outcome = installOutcome(*installer, product(), cancellation);

        QCOMPARE(refusal, QStringLiteral("INSTALL_BUSY: An installation is already in progress."));
        QCOMPARE(stateWhileRefused.mid(0, 1), QStringList{QStringLiteral("Downloading Quor Vessa")});
        // Position 2 is the busy flag, after phase and progress: the refused call must not clear
        // it for the installation that is still running.
        QCOMPARE(stateWhileRefused.at(2), QStringLiteral("1"));
        // The thrown outcome and the message shown differ for a cancellation: the former is
        // recorded as "platform: cancelled", the latter is the error's localized description.
        QCOMPARE(outcome, QStringLiteral("platform: cancelled"));
        QCOMPARE(installer->phase(), QStringLiteral("Installation stopped"));
        QCOMPARE(installer->errorMessage(), PlatformError::cancelled().localizedDescription());
        QVERIFY(!installer->busy());
        QCOMPARE(workDirectories(), QStringList());
    }

    // The token is already cancelled when the run starts. The installer still ends in its stopped
    // phase, but contacts no service and leaves no work directory.
    void cancelledBeforeTheDownloadMakesNoRequest() {
        serveImage();
        CancellationToken cancellation;
        cancellation.cancel();

        QCOMPARE(installOutcome(*installer, product(), cancellation), QStringLiteral("platform: cancelled"));

        QCOMPARE(installer->phase(), QStringLiteral("Installation stopped"));
        QVERIFY(service->tunnelRequests().isEmpty());
        QCOMPARE(workDirectories(), QStringList());
    }

    // The identifier differs from the valid one in its capitals alone. It is refused before the
    // run begins, so unlike the running-application case not even busy is published and the phase
    // stays "Ready".
    void uncheckedEntryPublishesNothing() {
        serveImage();
        CatalogProduct entry = product();
        entry.id = QStringLiteral("Quor-Vessa");

        QCOMPARE(installOutcome(*installer, entry),
                 QStringLiteral("DOWNLOAD_UNAVAILABLE: A verified installer for this Mac is not available yet."));

        QCOMPARE(published, QStringList());
        QCOMPARE(installer->phase(), QStringLiteral("Ready"));
        QVERIFY(service->tunnelRequests().isEmpty());
        QCOMPARE(workDirectories(), QStringList());
    }

    // This refusal comes after the run has begun: busy, the cleared error and the preparing phase
    // are published, and then the run ends without a download phase.
    void runningApplicationStopsBeforeTheDownload() {
        serveImage();
        runningApplications.running = true;

        QCOMPARE(installOutcome(*installer, product()),
                 QStringLiteral("APP_RUNNING: Quit Quor Vessa before installing or reinstalling it."));

        // The stopped phase precedes the message, and busy ends last, so an observer that waits
        // for busy to become false finds both already set.
        QCOMPARE(steps(), (QStringList{QStringLiteral("busy:1"), QStringLiteral("error:none"),
                                       QStringLiteral("progress:0"), QStringLiteral("phase:Preparing installation"),
                                       QStringLiteral("phase:Installation stopped"),
                                       QStringLiteral("error:Quit Quor Vessa before installing or reinstalling it."),
                                       QStringLiteral("busy:0")}));
        QVERIFY(service->tunnelRequests().isEmpty());
        QCOMPARE(workDirectories(), QStringList());
    }

    // An empty outcome stands for success. The last row shows that accepting capitals does not
    // loosen the comparison itself.
    void checksTheDigest_data() {
        QTest::addColumn<bool>("upperCase");
        QTest::addColumn<bool>("altered");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("upper-case digest that matches") << true << false << QString();
        QTest::newRow("one digit differs") << false << true << checksum;
        QTest::newRow("upper-case digest, one digit differs") << true << true << checksum;
    }
    void checksTheDigest() {
        QFETCH(bool, upperCase);
        QFETCH(bool, altered);
        QFETCH(QString, outcome);
        serveImage();
        QString digest = upperCase ? imageDigest.toUpper() : imageDigest;
        // Swaps one digit for another that is sure to differ: "0" becomes "1" and anything else
        // becomes "0". The digest keeps its length and stays valid hexadecimal, so it fails by
        // comparison and not by form.
        if (altered)
            digest[10] = digest[10] == u'0' ? u'1' : u'0';

        QCOMPARE(installOutcome(*installer, product(digest, imageBytes)), outcome);

        QCOMPARE(QFileInfo::exists(installedBundle()), outcome.isEmpty());
        QCOMPARE(installer->phase(),
                 outcome.isEmpty() ? QStringLiteral("Installation complete") : QStringLiteral("Installation stopped"));
        if (!outcome.isEmpty()) {
            // Takes everything after the first ": ", so the code in front is dropped and the rest
            // has to equal the message shown.
            QCOMPARE(installer->errorMessage(), outcome.section(QStringLiteral(": "), 1));
            // Progress stays where the failure met it: 0.68 is published once verification starts,
            // before the digest is found wrong. The image must not have been handed to the
            // disk-image tool by then.
            QCOMPARE(installer->progress(), 0.68);
            QVERIFY(!steps().contains(QStringLiteral("phase:Mounting verified installer")));
        }
        QCOMPARE(workDirectories(), QStringList());
    }

    // Each row scripts three actions of the disk-image tool and gives the exact runs expected. The
    // column kept says that the volume is still mounted at the end and its work directory has to
    // stay.
    void ejectsTheVolume_data() {
        QTest::addColumn<QByteArray>("attach");
        QTest::addColumn<QByteArray>("detach");
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("servesNoImage");

        // The volume is attached read-only, out of the Finder's sight and at a mount point inside
        // the work directory. The expected text includes the order of the arguments.
        const QString attach =
            QStringLiteral("attach W/installer.dmg -readonly -nobrowse -noautoopen -mountpoint W/volume -plist");
        // Expected in every row, even after a failed attach, because a failing tool may still have
        // mounted the volume.
        const QString detach = QStringLiteral("detach W/volume");
        const QString forced = QStringLiteral("detach -force W/volume");
        // The real tool, logged: a verified download that is no disk image fails to attach.
        QTest::newRow("attach fails, nothing mounted")
            << QByteArray("REAL") << QByteArray("REAL") << QByteArray("REAL") << QStringList{attach, detach}
            << mountFailed << QStringLiteral("Installation stopped") << 0.73 << false << true;
        // The scripted detach removes the mount point, its second argument, and then fails. With
        // the folder missing the installer can't tell that the volume is gone, so it goes on to
        // the forced detach; the mount error remains the outcome.
        QTest::newRow("mount point gone after a failed detach: forced detach")
            << QByteArray("exit 1") << QByteArray("rmdir \"$2\"; exit 1") << QByteArray("exit 0")
            << QStringList{attach, detach, forced} << mountFailed << QStringLiteral("Installation stopped") << 0.73
            << false << false;
        // The real detach works but the script reports failure. The mount point is still there and
        // no longer a separate file system, so no forced detach follows and the installation
        // counts as complete.
        QTest::newRow("first detach fails but the volume is gone")
            << QByteArray("REAL") << QByteArray("REAL >/dev/null 2>&1; exit 1") << QByteArray("exit 1")
            << QStringList{attach, detach} << QString() << QStringLiteral("Installation complete") << 1.0 << false
            << false;
        // Here the plain detach does nothing and the volume stays mounted, so the forced run is
        // needed. Its success is enough for a complete installation.
        QTest::newRow("forced detach ejects")
            << QByteArray("REAL") << QByteArray("exit 1") << QByteArray("REAL") << QStringList{attach, detach, forced}
            << QString() << QStringLiteral("Installation complete") << 1.0 << false << false;
        // The application is already in place, so it stays and the phase is "Installed" instead of
        // "Installation stopped". Progress remains at 0.98, and the error tells the user about the
        // volume.
        QTest::newRow("eject fails even forced after a good placement")
            << QByteArray("REAL") << QByteArray("exit 1") << QByteArray("exit 1") << QStringList{attach, detach, forced}
            << cleanupFailed << QStringLiteral("Installed") << 0.98 << true << false;
        // The attach mounts the volume and then reports failure. Both detaches are tried, and
        // their failure must not replace the mount error that came first.
        QTest::newRow("eject fails after a failed attach: the earlier error stays")
            << QByteArray("REAL >/dev/null; exit 1") << QByteArray("exit 1") << QByteArray("exit 1")
            << QStringList{attach, detach, forced} << mountFailed << QStringLiteral("Installation stopped") << 0.73
            << true << false;
    }
    void ejectsTheVolume() {
        QFETCH(QByteArray, attach);
        QFETCH(QByteArray, detach);
        QFETCH(QByteArray, forced);
        QFETCH(QStringList, runs);
        QFETCH(QString, outcome);
        QFETCH(QString, phase);
        QFETCH(double, progress);
        QFETCH(bool, kept);
        QFETCH(bool, servesNoImage);
        CatalogProduct entry = product();
        if (servesNoImage) {
            Response notAnImage;
            // The body has the expected size and the entry is given its true digest, so it passes
            // the download checks and fails only when the real tool tries to attach it.
            notAnImage.body = QByteArray(imageBytes, 'x');
            const QByteArray digest = QCryptographicHash::hash(notAnImage.body, QCryptographicHash::Sha256).toHex();
            entry = product(QString::fromLatin1(digest), imageBytes);
            service->respondWith(notAnImage);
        } else {
            serveImage();
        }
        InstallerTools::setHdiutilPath(scriptedHdiutil(attach, detach, forced));

        QCOMPARE(installOutcome(*installer, entry), outcome);

        QCOMPARE(toolRuns(), runs);
        QCOMPARE(installer->phase(), phase);
        QCOMPARE(installer->progress(), progress);
        QVERIFY(!installer->busy());
        QCOMPARE(installer->errorMessage(),
                 outcome.isEmpty() ? std::nullopt : std::optional(outcome.section(QStringLiteral(": "), 1)));
        // Both "Installation complete" and "Installed" mean that the bundle is in place; only a
        // stopped installation leaves none.
        QCOMPARE(QFileInfo::exists(installedBundle()), phase != u"Installation stopped");
        const QStringList left = workDirectories();
        QCOMPARE(left.size(), kept ? 1 : 0);
        // With the volume still mounted, the work directory has to survive along with the image
        // that backs it. cleanup detaches the volume afterwards.
        if (kept) {
            const QString work = temporary() + u'/' + left.first();
            QVERIFY(isSeparateFileSystem(work + QStringLiteral("/volume")));
            QVERIFY(QFileInfo::exists(work + QStringLiteral("/installer.dmg")));
        }
    }

    // lastStep is the phase in which the run is expected to fail. An empty cancelAtPhase means
    // that the row does not cancel.
    void failuresAfterTheMountStillEject_data() {
        QTest::addColumn<QString>("cancelAtPhase");
        QTest::addColumn<QString>("productVersion");
        QTest::addColumn<bool>("toolMissing");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("lastStep");
        QTest::addColumn<bool>("linkingVolume");
        const QString checking = QStringLiteral("Verifying application");
        QTest::newRow("cancelled while the application is checked")
            << checking << version << false << QStringLiteral("platform: cancelled") << checking << false;
        // The bundle in the image has version 2.4.0 while the entry asks for 2.5.0, so the
        // difference appears only once the mounted application is checked.
        QTest::newRow("application of another version")
            << QString() << QStringLiteral("2.5.0") << false
            << QStringLiteral("APP_IDENTITY: The application does not match the selected Quor Vessa edition and "
                              "version.")
            << checking << false;
        // The link leads to a properly signed bundle, so the row fails because of where the
        // application lies and not because of what it contains.
        QTest::newRow("application on the volume is a link to one outside")
            << QString() << version << false
            << QStringLiteral("APP_BUNDLE: The installer does not contain the expected application.") << checking
            << true;
        // Fails one phase earlier than the others, since without the tool no volume is ever
        // mounted; the work directory must still be removed.
        QTest::newRow("disk-image tool cannot be started")
            << QString() << version << true << QStringLiteral("platform: process")
            << QStringLiteral("Mounting verified installer") << false;
    }
    void failuresAfterTheMountStillEject() {
        QFETCH(QString, cancelAtPhase);
        QFETCH(QString, productVersion);
        QFETCH(bool, toolMissing);
        QFETCH(QString, outcome);
        QFETCH(QString, lastStep);
        QFETCH(bool, linkingVolume);
        serveImage(linkingVolume ? linkingImage : image);
        if (toolMissing)
            InstallerTools::setHdiutilPath(directory->filePath(QStringLiteral("absent/hdiutil")));
        CancellationToken cancellation;
        // Cancels while the phase is being announced, which places the cancellation after the
        // mount and before the application is placed.
        connect(installer.get(), &ProductInstaller::phaseChanged, this, [&](const QString& phase) {
            if (phase == cancelAtPhase)
                cancellation.cancel();
        });
        CatalogProduct entry = linkingVolume ? product(linkingDigest, QFileInfo(linkingImage).size()) : product();
        // Both versions are changed together so that the entry agrees with itself and the run gets
        // as far as the bundle. For the other rows this writes back the same value.
        entry.version = productVersion;
        entry.downloads[DeviceIdentity::architecture()].version = productVersion;

        QCOMPARE(installOutcome(*installer, entry, cancellation), outcome);

        const QStringList phases = steps().filter(QRegularExpression(QStringLiteral("^phase:")));
        // The last two phases show where the run failed: the expected step, directly followed by
        // the stopped phase.
        QCOMPARE(phases.mid(phases.size() - 2),
                 (QStringList{QStringLiteral("phase:") + lastStep, QStringLiteral("phase:Installation stopped")}));
        QCOMPARE(installer->phase(), QStringLiteral("Installation stopped"));
        QVERIFY(!installer->busy());
        QVERIFY(!QFileInfo::exists(installedBundle()));
        // An empty list also shows that the volume was ejected, because a folder with a volume
        // mounted in it could not have been removed.
        QCOMPARE(workDirectories(), QStringList());
    }

    // A TMPDIR naming no directory is passed over for /tmp, as the C library does; never the root folder.
    void workDirectoryLiesInAnExistingTemporaryDirectory() {
        serveImage();
        // Set after init has built the installer, so the run has to read the variable when it
        // needs the folder.
        qputenv("TMPDIR", QFile::encodeName(directory->filePath(QStringLiteral("absent"))));
        // The machine's /tmp is shared, so entries already there are noted and later subtracted;
        // what remains is this run's work directory.
        const QStringList before = QDir(QStringLiteral("/tmp")).entryList({QStringLiteral("quorvessa-install-*")});
        QStringList inTmp, atRoot;
        connect(installer.get(), &ProductInstaller::phaseChanged, this, [&](const QString& phase) {
            if (phase != u"Downloading Quor Vessa")
                return;
            inTmp = QDir(QStringLiteral("/tmp")).entryList({QStringLiteral("quorvessa-install-*")});
            for (const QString& work : before)
                inTmp.removeOne(work);
            atRoot = QDir(QStringLiteral("/")).entryList({QStringLiteral("quorvessa-install-*")});
        });

        QCOMPARE(installOutcome(*installer, product()), QString());

        QCOMPARE(atRoot, QStringList());
        QCOMPARE(inTmp.size(), 1);
        // The fallback folder is cleaned up like the usual one, and the missing TMPDIR folder must
        // not have been created along the way.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/") + inTmp.first()));
        QVERIFY(!QFileInfo::exists(directory->filePath(QStringLiteral("absent"))));
    }

    // An installation killed with its volume mounted leaves its work directory; the next installation ejects and
    // removes it before its own work, and leaves alone the work directory of one still running, which then ends well.
    void removesWhatAKilledInstallationLeft() {
        serveImage();
        // Disk-image tools for the other installations: after a real attach, one waits while the gate exists and
        // the other has its installation killed.
        const QString gate = directory->filePath(QStringLiteral("gate"));
        writeFile(gate, "");
        // Builds a script that runs the real tool and passes on its failure. Anything but an
        // attach ends there; after a successful attach it goes on with the given commands, at a
        // moment when the volume is mounted but the installation has not yet heard so.
        const auto afterAttach = [this](const char* name, const QByteArray& then) {
            const QString path = directory->filePath(QString::fromLatin1(name));
            writeFile(path,
                      "#!/bin/sh\n'" + QByteArray(HDIUTIL_TOOL) + "' \"$@\" || exit\n[ \"$1\" = attach ] || exit 0\n" +
                          then + "\n",
                      true);
            return path;
        };
        // Looks for the gate file every 0.05 seconds, which holds the other installation with its
        // volume mounted until the test removes the file.
        const QString waiting =
            afterAttach("hdiutil-waiting", "while [ -e '" + QFile::encodeName(gate) + "' ]; do sleep 0.05; done");
        // $PPID is the process that started the script, here the other installation. SIGKILL
        // cannot be caught, so that process gets no chance to clean up.
        const QString killing = afterAttach("hdiutil-killing", "kill -KILL $PPID");
        // Starts an installation in a process of its own. It gets a separate HOME, so the bundles
        // do not collide, but the same TMPDIR, so that the installations find each other's work
        // directories.
        const auto startOther = [this](QProcess& other, const QString& tool, const char* home) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HOME"), directory->filePath(QString::fromLatin1(home)));
            environment.insert(QStringLiteral("TMPDIR"), temporary());
            other.setProcessEnvironment(environment);
            other.start(QStringLiteral(INSTALLATION_RUN), {tool, QStringLiteral(CODESIGN_TOOL), image});
            QVERIFY(other.waitForStarted());
        };
        // The work directories whose volume is mounted at this moment, by name, so that later
        // lists can be compared with held.
        const auto mounted = [this] {
            QStringList volumes;
            for (const QString& work : workDirectories())
                if (isSeparateFileSystem(temporary() + u'/' + work + QStringLiteral("/volume")))
                    volumes << work;
            return volumes;
        };

        // The running one first: the killed one's own start leaves it alone.
        QProcess running;
        startOther(running, waiting, "home-running");
        // Waits until the first installation has its volume mounted; held then names exactly that
        // one's work directory.
        QTRY_COMPARE_WITH_TIMEOUT(mounted().size(), 1, 60000);
        const QStringList held = mounted();
        QProcess killed;
        startOther(killed, killing, "home-killed");
        QVERIFY(killed.waitForFinished(60000));
        // CrashExit confirms that the process was ended by the signal and did not fail on its own.
        QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
        // Two volumes mean that the killed installation left its own mounted and, when it started,
        // did not eject the one in use.
        QCOMPARE(mounted().size(), 2);
        // Both work directories still have their lock file, so the existence of the file can't
        // tell a running installation from a dead one; that depends on whether somebody holds the
        // lock.
        QCOMPARE(QDir(temporary())
                     .entryList({QStringLiteral(".quorvessa-install-*.lock")}, QDir::Files | QDir::Hidden)
                     .size(),
                 2);

        QCOMPARE(installOutcome(*installer, product()), QString());

        // The installation in this process has removed the killed one's volume and folder as well
        // as its own, leaving just the one that is held.
        QCOMPARE(workDirectories(), held);
        QCOMPARE(mounted(), held);
        // Lets the waiting script return, so the first installation goes on with the volume it had
        // all along. Its success shows that nothing was taken from under it.
        QVERIFY(QFile::remove(gate));
        QVERIFY(running.waitForFinished(60000));
        QCOMPARE(running.readAllStandardOutput(), QByteArray("installed\n"));
        QCOMPARE(running.exitCode(), 0);
        // Hidden entries are included, so the lock files must be gone too, the killed
        // installation's among them.
        QCOMPARE(QDir(temporary()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Only what an installation of this user's made and nobody holds is removed: links in the temporary directory
    // are not followed, and names not of the installer's own form stay.
    void leavesWhatIsNoAbandonedWorkDirectory_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // "link to a folder", "link to a file", "folder"
        // An upper-case UUID, which fits the installer's own form. In the two link rows the name
        // is therefore acceptable, and being a link is all that protects the item.
        const QString uuid = QStringLiteral("0D0A2F44-1B6E-4C7E-9A51-7D3C2E9B4F10");
        QTest::newRow("work directory that is a link")
            << QStringLiteral("quorvessa-install-") + uuid << "link to a folder";
        QTest::newRow("lock file that is a link")
            << QStringLiteral(".quorvessa-install-") + uuid + QStringLiteral(".lock") << "link to a file";
        // Differs from the installer's form only in the case of its letters; the next row differs
        // only by what follows the UUID.
        QTest::newRow("lower-case UUID") << QStringLiteral("quorvessa-install-") + uuid.toLower() << "folder";
        QTest::newRow("longer name") << QStringLiteral("quorvessa-install-") + uuid + QStringLiteral("-kept")
                                     << "folder";
    }
    void leavesWhatIsNoAbandonedWorkDirectory() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        serveImage();
        const QString elsewhere = directory->filePath(QStringLiteral("Elsewhere"));
        // Gives the link's target the layout of a work directory with a volume folder, so that
        // following the link would find something to delete and the snapshot would change.
        writeFile(elsewhere + QStringLiteral("/volume/kept.txt"), "kept");
        const QString item = temporary() + u'/' + name;
        if (kind == u"folder")
            writeFile(item + QStringLiteral("/volume/kept.txt"), "kept");
        else
            QVERIFY(QFile::link(
                kind == u"link to a folder" ? elsewhere : elsewhere + QStringLiteral("/volume/kept.txt"), item));
        // Taken before the installation, so that both the item and the target of a link can be
        // compared afterwards.
        const QStringList outside = snapshot(elsewhere);
        const QStringList inside = snapshot(item);
        const QFileInfo itemBefore(item);

        QCOMPARE(installOutcome(*installer, product()), QString());

        QCOMPARE(snapshot(elsewhere), outside);
        QCOMPARE(snapshot(item), inside);
        const QFileInfo itemAfter(item);
        QCOMPARE(itemAfter.isSymLink(), itemBefore.isSymLink());
        QCOMPARE(itemAfter.isDir(), itemBefore.isDir());
        // The lock-file row expects an empty list because workDirectories does not match names
        // with a leading dot. In the other rows the item alone remains, which also shows that this
        // run removed its own folder.
        QCOMPARE(workDirectories(), name.startsWith(u'.') ? QStringList() : QStringList{name});
    }

    void forwarderClampsAndIgnoresLateCalls() {
        serveImage();
        // Obtained before the installation starts and used in all its stages, to show that calls
        // count only during the download.
        const std::function<void(double)> forward = installer->progressForwarder();
        connect(installer.get(), &ProductInstaller::phaseChanged, this, [&](const QString& phase) {
            if (phase == u"Downloading Quor Vessa") {
                // The fraction is limited to the range 0 to 1 and scaled by 0.65: 1.5 becomes 1
                // and is published as 0.65, while -0.25 becomes 0.
                forward(1.5);
                forward(-0.25);
            } else if (phase == u"Verifying download") {
                // Too late to count. If it were accepted, 0.325 would appear after the verifying
                // phase and progress would jump back.
                forward(0.5);
            }
        });

        QCOMPARE(installOutcome(*installer, product()), QString());

        const QList<double> download = downloadProgress();
        QVERIFY(download.size() >= 3);
        // The two forwarded values come first because they are sent as the phase begins, ahead of
        // the download's own.
        QCOMPARE(download.mid(0, 2), (QList<double>{0.65, 0.0}));
        const QStringList all = steps();
        const qsizetype verifying = all.indexOf(QStringLiteral("phase:Verifying download"));
        // Nothing may stand between the verifying phase and 0.68, which is where the late value
        // would show.
        QCOMPARE(all.mid(verifying, 3),
                 (QStringList{QStringLiteral("phase:Verifying download"), QStringLiteral("progress:0.68"),
                              QStringLiteral("phase:Mounting verified installer")}));

        // Idle, and then gone: the forwarder changes nothing and touches nothing.
        const qsizetype before = published.size();
        forward(0.5);
        // Delivers anything the forwarder may have queued, so that a delayed change would be
        // counted as well.
        QCoreApplication::processEvents();
        QCOMPARE(published.size(), before);
        // The forwarder outlives its installer here, so it must not rely on the object still
        // existing when it is called.
        installer.reset();
        forward(0.5);
        QCoreApplication::processEvents();
    }
};

// Runs the tests with a QCoreApplication, which provides the event loop without needing a window
// system.
QTEST_GUILESS_MAIN(TestInstallationPipeline)
#include "TestInstallationPipeline.moc"
