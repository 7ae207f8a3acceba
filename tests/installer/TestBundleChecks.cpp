/*
 * Tests that ProductInstaller accepts a sound application bundle, refuses damaged ones with the
 * expected error and runs the codesign tool correctly. Table rows name a setup, prepare builds
 * that bundle in a temporary directory, and outcomeOf turns the check's ending into text to
 * compare. Another test swaps a link from a second thread while the check runs. The signature
 * tests set a tool path that all tests share, so cleanup has to clear it after each one.
 */
#include "InstallerTools.h"
#include "LicenseAPIError.h"
#include "PlatformError.h"
#include "ProductInstaller.h"
#include "installer/BundleFixture.h"
#include "installer/Outcome.h"
#include "support/AwaitTask.h"

#include <QtTest>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace BundleFixture;

namespace {

// Expected outcomes in the form outcomeOf gives. They are compared character by character, curly
// apostrophe included, so a new wording in the launcher has to be repeated here.
const QString appBundle = QStringLiteral("APP_BUNDLE: The installer does not contain the expected application.");
const QString badMetadata = QStringLiteral("APP_BUNDLE: The application metadata is invalid.");
const QString badIdentity =
    QStringLiteral("APP_IDENTITY: The application does not match the selected Quor Vessa edition and version.");
const QString badArchitecture =
    QStringLiteral("APP_ARCHITECTURE: This application is not compatible with this Mac’s processor.");
const QString badSignature =
    QStringLiteral("APP_SIGNATURE: The application failed its code-signature verification. Please download it again.");

// An XML Info.plist of exactly `size` bytes, padded inside a string value.
QByteArray infoOfSize(qsizetype size) {
    QVariantMap info = validInfo();
    info.insert(QStringLiteral("Padding"), QString());
    // Measures the document with an empty Padding, then fills the gap: were the base 600 bytes,
    // 999,400 letters would bring it to 1,000,000. This works because x takes one byte, provided
    // an empty string is written with the same tags as a filled one.
    const qsizetype base = PropertyList::toXml(info).size();
    info.insert(QStringLiteral("Padding"), QString(size - base, u'x'));
    return PropertyList::toXml(info);
}

} // namespace

class TestBundleChecks : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> directory;

    QString path(const QString& relative) const { return directory->filePath(relative); }

    void writeScript(const QString& name, const QByteArray& body) { writeFile(path(name), "#!/bin/sh\n" + body, true); }

    // Builds the case named `setup` under the temporary directory and returns the bundle location to check.
    QString prepare(const QString& setup) {
        const QString bundle = path(QStringLiteral("Volume/Quor Vessa.app"));
        const QString info = bundle + QStringLiteral("/Contents/Info.plist");
        const QString executable = bundle + QStringLiteral("/Contents/MacOS/QuorVessa");
        // Builds the bundle with one entry changed, or dropped when the value is an invalid
        // QVariant. The other entries stay valid, so the rejection can be put down to this one.
        const auto withInfo = [&](const char* key, const QVariant& value) {
            QVariantMap changed = validInfo();
            if (value.isValid())
                changed.insert(QLatin1String(key), value);
            else
                changed.remove(QLatin1String(key));
            make(bundle, changed);
        };
        // The old item has to go first, since QFile::link does not replace an existing file.
        const auto link = [](const QString& target, const QString& at) {
            QFile::remove(at);
            QVERIFY(QFile::link(target, at));
        };

        if (setup == u"no bundle")
            return bundle;
        if (setup == u"bundle is a file") {
            writeFile(bundle, "not a directory");
            return bundle;
        }
        // The bundle behind the link is sound, so the link itself has to be the reason for
        // rejection. With a trailing slash the system follows the link and reports a folder, hence
        // the second spelling.
        if (setup == u"bundle is a symbolic link" || setup == u"bundle link with a trailing slash") {
            make(path(QStringLiteral("Elsewhere/Quor Vessa.app")));
            QDir().mkpath(path(QStringLiteral("Volume")));
            link(path(QStringLiteral("Elsewhere/Quor Vessa.app")), bundle);
            return setup == u"bundle is a symbolic link" ? bundle : bundle + u'/';
        }

        // This chain writes the bundle with its metadata, and the next one damages an item in the
        // finished bundle. A setup that is not named here gets the valid bundle from the last
        // branch.
        if (setup == u"identifier differs")
            withInfo("CFBundleIdentifier", QStringLiteral("example.quorvessa.other"));
        else if (setup == u"identifier missing")
            withInfo("CFBundleIdentifier", QVariant());
        else if (setup == u"identifier is a number")
            withInfo("CFBundleIdentifier", 7);
        else if (setup == u"package type in lower case")
            withInfo("CFBundlePackageType", QStringLiteral("appl"));
        else if (setup == u"edition differs")
            withInfo("QuorVessaEdition", QStringLiteral("Full"));
        else if (setup == u"edition missing")
            withInfo("QuorVessaEdition", QVariant());
        else if (setup == u"executable name differs")
            withInfo("CFBundleExecutable", QStringLiteral("quorvessa"));
        else if (setup == u"version differs")
            withInfo("CFBundleShortVersionString", QStringLiteral("2.4.1"));
        else if (setup == u"version missing" || setup == u"version missing, none required")
            withInfo("CFBundleShortVersionString", QVariant());
        else if (setup == u"identity and architecture wrong") {
            // Two faults at once: the row expects the identity error, so identity must be checked
            // before the processor.
            withInfo("CFBundleIdentifier", QStringLiteral("example.other"));
            writeFile(executable, thinHeader(cpuX86_64), true);
        } else
            make(bundle);

        if (setup == u"Info.plist links inside") {
            QFile::rename(info, bundle + QStringLiteral("/Contents/Resources/Real.plist"));
            link(QStringLiteral("Resources/Real.plist"), info);
        } else if (setup == u"Info.plist links outside") {
            writeFile(path(QStringLiteral("Outside.plist")), PropertyList::toXml(validInfo()));
            // Counted from Contents, three steps up pass the bundle and Volume and end in the
            // temporary directory. The contents are valid, so only the place is wrong.
            link(QStringLiteral("../../../Outside.plist"), info);
        } else if (setup == u"Info.plist missing") {
            QFile::remove(info);
        } else if (setup == u"Info.plist is binary") {
            writeFile(info, PropertyList::toBinary(validInfo()));
        } else if (setup == u"Info.plist root is an array") {
            writeFile(info, PropertyList::toXml(QVariantList{QStringLiteral("CFBundleIdentifier")}));
        } else if (setup == u"Info.plist is no property list") {
            writeFile(info, "CFBundleIdentifier = example.quorvessa.app");
        } else if (setup == u"Info.plist is a named pipe") {
            // mkfifo fails on a name that exists, so the file is removed first. Nothing writes to
            // the pipe: a check that waited for a writer would hang the test.
            QFile::remove(info);
            ::mkfifo(QFile::encodeName(info).constData(), 0600);
        } else if (setup == u"Info.plist of 1,000,000 bytes") {
            writeFile(info, infoOfSize(1'000'000));
        } else if (setup == u"Info.plist of 1,000,001 bytes") {
            writeFile(info, infoOfSize(1'000'001));
        } else if (setup == u"Info.plist identifier holding NUL") {
            QByteArray xml = PropertyList::toXml(validInfo());
            // The 26 bytes are the 21 of the right identifier, the NUL and four more; the explicit
            // length keeps them together. Compared as a C string, the value would end at the NUL
            // and match.
            writeFile(info, xml.replace("example.quorvessa.app", QByteArray("example.quorvessa.app\0evil", 26)));
        } else if (setup == u"Info.plist key holding NUL" || setup == u"binary Info.plist key holding NUL") {
            // Cut at the NUL, the key would stand for the identifier, which is missing otherwise.
            QVariantMap changed = validInfo();
            changed.insert(QStringLiteral("CFBundleIdentifierXx"), changed.take(QStringLiteral("CFBundleIdentifier")));
            QByteArray bytes =
                setup.startsWith(u"binary") ? PropertyList::toBinary(changed) : PropertyList::toXml(changed);
            // Both keys are 20 bytes long, the 18 of CFBundleIdentifier and two more. The lengths
            // and offsets stored in a binary property list therefore still fit, and the NUL is the
            // only fault.
            writeFile(info, bytes.replace("CFBundleIdentifierXx", QByteArray("CFBundleIdentifier\0x", 20)));
        } else if (setup == u"executable missing") {
            QFile::remove(executable);
        } else if (setup == u"executable not executable") {
            writeFile(executable, universalHeader({cpuARM64, cpuX86_64}), false);
        } else if (setup == u"executable links outside") {
            writeFile(path(QStringLiteral("QuorVessa")), universalHeader({cpuARM64, cpuX86_64}), true);
            link(path(QStringLiteral("QuorVessa")), executable);
        } else if (setup == u"executable links inside") {
            writeFile(bundle + QStringLiteral("/Contents/Resources/QuorVessa"), thinHeader(cpuARM64), true);
            link(QStringLiteral("../Resources/QuorVessa"), executable);
        } else if (setup == u"executable is x86_64 only") {
            writeFile(executable, thinHeader(cpuX86_64), true);
        } else if (setup == u"executable has 33 entries") {
            // All 33 entries name the wanted processor, so the lack of a match cannot be the
            // reason for rejection.
            writeFile(executable, universalHeader(QList<quint32>(33, cpuARM64)), true);
        } else if (setup == u"executable of 7 bytes") {
            writeFile(executable, thinHeader(cpuARM64).left(7), true);
        }
        return bundle;
    }

private slots:
    void init() {
        directory = std::make_unique<QTemporaryDir>();
        QVERIFY(directory->isValid());
    }
    void cleanup() {
        // defaultToolLiesInLauncherLibexec reads the path without setting it, so one left behind
        // by an earlier test would make it fail.
        InstallerTools::setCodesignPath(QString());
        directory.reset();
    }

    void validatesBundle_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<bool>("versionRequired");
        QTest::addColumn<QString>("expected");
        // Fills every column but the last, which the caller streams in as the expected outcome. A
        // processor other than arm64 becomes part of the tag, so one setup can run twice: "valid"
        // and "valid on x86_64".
        const auto row = [](const char* setup, const char* architecture = "arm64") -> QTestData& {
            const QByteArray tag = QByteArray(setup) + (qstrcmp(architecture, "arm64") ? " on x86_64" : "");
            return QTest::newRow(tag.constData()) << setup << architecture << true;
        };

        row("valid") << QString();
        row("valid", "x86_64") << QString();
        // A missing bundle or Info.plist comes out as the platform's file error, a bundle of the
        // wrong kind as the installer's own. A missing executable counts as a wrong processor
        // instead.
        row("no bundle") << "platform: file";
        row("bundle is a file") << appBundle;
        row("bundle is a symbolic link") << appBundle;
        row("bundle link with a trailing slash") << appBundle;

        row("Info.plist links inside") << QString();
        row("Info.plist links outside") << badMetadata;
        row("Info.plist missing") << "platform: file";
        row("Info.plist is binary") << QString();
        row("Info.plist root is an array") << badMetadata;
        row("Info.plist is no property list") << "platform: property list";
        row("Info.plist is a named pipe") << "platform: property list";
        row("Info.plist of 1,000,000 bytes") << QString();
        row("Info.plist of 1,000,001 bytes") << badMetadata;
        row("Info.plist identifier holding NUL") << "platform: property list";
        row("Info.plist key holding NUL") << "platform: property list";
        row("binary Info.plist key holding NUL") << "platform: property list";

        row("identifier differs") << badIdentity;
        row("identifier missing") << badIdentity;
        row("identifier is a number") << badIdentity;
        row("package type in lower case") << badIdentity;
        row("edition differs") << badIdentity;
        row("edition missing") << badIdentity;
        row("executable name differs") << badIdentity;
        row("version differs") << badIdentity;
        row("version missing") << badIdentity;
        // Written out because row always requires a version. The bundle is the one from the row
        // above and passes only because no version is asked for.
        QTest::newRow("version missing, none required") << "version missing, none required"
                                                        << "arm64" << false << QString();
        row("identity and architecture wrong") << badIdentity;

        row("executable missing") << badArchitecture;
        row("executable not executable") << badArchitecture;
        row("executable links outside") << badArchitecture;
        row("executable links inside") << QString();
        row("executable is x86_64 only") << badArchitecture;
        row("executable is x86_64 only", "x86_64") << QString();
        row("executable has 33 entries") << badArchitecture;
        row("executable of 7 bytes") << badArchitecture;
    }
    void validatesBundle() {
        QFETCH(QString, setup);
        QFETCH(QString, architecture);
        QFETCH(bool, versionRequired);
        QFETCH(QString, expected);
        const QString bundle = prepare(setup);
        const auto identity = ProductInstaller::AppIdentity::fromEdition(QStringLiteral("full"));
        const std::optional<QString> version = versionRequired ? std::optional(QStringLiteral("2.4.0")) : std::nullopt;

        const QStringList before = snapshot(directory->path());
        QCOMPARE(outcomeOf([&] { ProductInstaller::validateBundle(bundle, *identity, version, architecture); }),
                 expected);
        QCOMPARE(snapshot(directory->path()), before);
    }

    // A link moved back and forth between a file inside the bundle, which fails, and one outside, which would
    // pass: the file that is checked must be the one that is read, so no try may pass.
    void checksTheFileItReads_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("inside");
        QTest::addColumn<QString>("outside");
        // Targets count from the link's own folder: two steps up from Contents and three from
        // Contents/MacOS both lead to Volume, so the rows share Volume/Outside.
        QTest::newRow("Info.plist") << "Contents/Info.plist"
                                    << "Resources/Real.plist"
                                    << "../../Outside";
        QTest::newRow("executable") << "Contents/MacOS/QuorVessa"
                                    << "../Resources/QuorVessa"
                                    << "../../../Outside";
    }
    void checksTheFileItReads() {
        QFETCH(QString, link);
        QFETCH(QString, inside);
        QFETCH(QString, outside);
        const QString bundle = make(path(QStringLiteral("Volume/Quor Vessa.app")));
        const bool info = link.endsWith(u".plist");
        // Both files inside the bundle are wrong: the edition Full is refused, and x86_64 does not
        // suit the arm64 asked for below. The item that the row does not swap stays as make built
        // it, so the result depends on the link.
        QVariantMap otherEdition = validInfo();
        otherEdition.insert(QStringLiteral("QuorVessaEdition"), QStringLiteral("Full"));
        writeFile(bundle + QStringLiteral("/Contents/Resources/Real.plist"), PropertyList::toXml(otherEdition));
        writeFile(bundle + QStringLiteral("/Contents/Resources/QuorVessa"), thinHeader(cpuX86_64), true);
        // Right contents in the wrong place. A check that looked at the location while the link
        // led inside, and read by name once it led here, would accept the bundle.
        writeFile(path(QStringLiteral("Volume/Outside")),
                  info ? PropertyList::toXml(validInfo()) : universalHeader({cpuARM64}), info ? false : true);
        const QByteArray at = QFile::encodeName(bundle + u'/' + link);
        // Each new link is made under this side name and renamed over the real one. rename
        // replaces a name in one step, so after the first round the check finds one link or the
        // other, never a gap.
        const QByteArray staged = at + ".next";
        const QByteArray targets[] = {QFile::encodeName(inside), QFile::encodeName(outside)};
        QFile::remove(QString::fromUtf8(at));

        std::atomic<bool> stop = false;
        std::thread mover([&] {
            for (int i = 0; !stop; ++i) {
                ::unlink(staged.constData());
                if (::symlink(targets[i % 2].constData(), staged.constData()) == 0)
                    ::rename(staged.constData(), at.constData());
            }
        });
        const auto identity = ProductInstaller::AppIdentity::fromEdition(QStringLiteral("full"));
        QStringList passed;
        // Ends at the first pass and keeps its number, so that a failing comparison shows the
        // attempt at which the bundle got through.
        for (int attempt = 0; attempt < 2000 && passed.isEmpty(); ++attempt) {
            if (outcomeOf([&] {
                    ProductInstaller::validateBundle(bundle, *identity, std::nullopt, "arm64");
                }).isEmpty())
                passed << QString::number(attempt);
        }
        // The thread is joined before the comparison, because QCOMPARE returns on failure and
        // destroying a std::thread that is still joinable terminates the program.
        stop = true;
        mover.join();
        QCOMPARE(passed, QStringList());
    }

    void sealedBundleVerifiesUntilChanged() {
        InstallerTools::setCodesignPath(QStringLiteral(CODESIGN_TOOL));
        const QString bundle = make(path(QStringLiteral("Quor Vessa.app")));
        // The identity "-" asks for an ad hoc signature, which needs no certificate. Signing
        // follows make because it seals the contents as they are at that moment.
        QCOMPARE(QProcess::execute(QStringLiteral(CODESIGN_TOOL),
                                   {QStringLiteral("--sign"), QStringLiteral("-"), QStringLiteral("--deep"), bundle}),
                 0);
        QCOMPARE(outcomeOf([&] { awaitTask(ProductInstaller::verifySignature(bundle)); }), QString());

        writeFile(bundle + QStringLiteral("/Contents/Resources/Artwork.bin"), QByteArray(300, 'b'));
        QCOMPARE(outcomeOf([&] { awaitTask(ProductInstaller::verifySignature(bundle)); }), badSignature);
    }

    void verificationRunsToolWithStrictArguments() {
        // The script writes its arguments, one per line, to a file named after itself,
        // codesign.arguments. Quoting $@ keeps the space in the bundle's name from splitting the
        // path, and a successful printf gives the exit status 0 of a valid signature.
        writeScript(QStringLiteral("codesign"), "printf '%s\\n' \"$@\" > \"$0.arguments\"\n");
        InstallerTools::setCodesignPath(path(QStringLiteral("codesign")));
        const QString bundle = make(path(QStringLiteral("Quor Vessa.app")));
        QCOMPARE(outcomeOf([&] { awaitTask(ProductInstaller::verifySignature(bundle)); }), QString());

        QFile arguments(path(QStringLiteral("codesign.arguments")));
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(arguments.readAll()),
                 QStringLiteral("--verify\n--deep\n--strict\n%1\n").arg(QFileInfo(bundle).absoluteFilePath()));
    }

    void failingToolGivesSignatureError() {
        // The tool's own message is not part of the expected outcome. A.app is never created,
        // since the script does not look at its arguments.
        writeScript(QStringLiteral("codesign"), "echo 'a sealed resource is missing or invalid' >&2\nexit 1\n");
        InstallerTools::setCodesignPath(path(QStringLiteral("codesign")));
        QCOMPARE(outcomeOf([&] { awaitTask(ProductInstaller::verifySignature(path(QStringLiteral("A.app")))); }),
                 badSignature);
    }

    void missingToolGivesLaunchError() {
        // A tool that cannot be started says nothing about the bundle, so the result must not be
        // the signature error, which tells the user to download again.
        InstallerTools::setCodesignPath(path(QStringLiteral("no-such-tool")));
        QCOMPARE(outcomeOf([&] { awaitTask(ProductInstaller::verifySignature(path(QStringLiteral("A.app")))); }),
                 QStringLiteral("platform: process"));
    }

    void defaultToolLiesInLauncherLibexec() {
        // cleanPath resolves the ".." as text: /opt/app/bin would give
        // /opt/app/libexec/quorvessa-launcher/codesign. The tool has to lie there, relative to the
        // test program, for the test to pass.
        const QString expected = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                 QStringLiteral("/../libexec/quorvessa-launcher/codesign"));
        QCOMPARE(InstallerTools::codesignPath(), expected);
        QVERIFY(QFileInfo(expected).isExecutable());
    }
};

QTEST_GUILESS_MAIN(TestBundleChecks)
#include "TestBundleChecks.moc"
