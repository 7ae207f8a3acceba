#include "DeviceIdentity.h"
#include "InstallerTools.h"
#include "ProductInstaller.h"
#include "Workspace.h"
#include "installer/BundleFixture.h"
#include "installer/Outcome.h"
#include "support/BinaryListFixture.h"

#include <QtTest>

using namespace BundleFixture;

namespace {

const QString notInstalled = QStringLiteral("APP_NOT_INSTALLED: Install Quor Vessa on this Mac first.");

// A workspace that records what it was asked to open and answers as told.
struct RecordingWorkspace final : Workspace {
    mutable QStringList opened;
    bool answer = true;
    bool openApplication(const QString& bundle) const override {
        opened << bundle;
        return answer;
    }
    bool openURL(const QUrl& url) const override {
        opened << url.toString();
        return answer;
    }
};

using BinaryListFixture::bigEndian;

// A binary Info.plist whose identifier holds a NUL, which an XML list cannot carry.
QByteArray infoWithNulInIdentifier() {
    const auto text = [](const QByteArray& bytes) { return QByteArray("\x5F\x10", 2) + char(bytes.size()) + bytes; };
    const QList<QByteArray> objects{QByteArray("\xD2", 1) + bigEndian(1, 4) + bigEndian(2, 4) + bigEndian(3, 4) +
                                        bigEndian(4, 4),
                                    text("CFBundleIdentifier"), text("QuorVessaEdition"),
                                    text(QByteArray("example.quorvessa.app\0", 22)), text("full")};
    return BinaryListFixture::binaryList(objects);
}

quint32 processor(bool ofThisMachine) {
    return (DeviceIdentity::architecture() == u"arm64") == ofThisMachine ? cpuARM64 : cpuX86_64;
}

} // namespace

class TestInstalledApplication : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> directory;
    QByteArray originalHome;
    RecordingWorkspace workspace;

    QString location() const { return directory->filePath(QStringLiteral("home/Applications/Quor Vessa.app")); }
    QString signingLog() const { return directory->filePath(QStringLiteral("codesign.log")); }
    QStringList signingRuns() const {
        QFile file(signingLog());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    void seal(const QString& bundle) {
        QCOMPARE(
            QProcess::execute(QStringLiteral(CODESIGN_TOOL), {QStringLiteral("--sign"), QStringLiteral("-"), bundle}),
            0);
    }

    // Builds what the row names at the installed location.
    void prepare(const QString& setup) {
        QVariantMap info = validInfo(QStringLiteral("2.4.0"));
        QByteArray executable = thinHeader(processor(true));
        if (setup == u"nothing")
            return;
        if (setup == u"link to a valid bundle") {
            const QString elsewhere =
                make(directory->filePath(QStringLiteral("elsewhere/Quor Vessa.app")), info, executable);
            seal(elsewhere);
            QDir().mkpath(QFileInfo(location()).path());
            QVERIFY(QFile::link(elsewhere, location()));
            return;
        }
        if (setup == u"no edition key")
            info.remove(QStringLiteral("QuorVessaEdition"));
        if (setup == u"another edition")
            info.insert(QStringLiteral("QuorVessaEdition"), QStringLiteral("trial"));
        if (setup == u"another identifier")
            info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("example.other.app"));
        if (setup == u"older version")
            info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0.0"));
        if (setup == u"other processor only")
            executable = thinHeader(processor(false));
        make(location(), info, executable);
        seal(location());
        if (setup == u"identifier with a NUL inside")
            writeFile(location() + QStringLiteral("/Contents/Info.plist"), infoWithNulInIdentifier());
        if (setup == u"seal broken")
            writeFile(location() + QStringLiteral("/Contents/Resources/Artwork.bin"), "changed after sealing");
    }

private slots:
    void init() {
        directory = std::make_unique<QTemporaryDir>();
        originalHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(directory->filePath(QStringLiteral("home"))));
        // The signing tool, logging each run.
        const QString tool = directory->filePath(QStringLiteral("codesign"));
        writeFile(tool,
                  "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(signingLog()) + "'\nexec '" +
                      QByteArray(CODESIGN_TOOL) + "' \"$@\"\n",
                  true);
        InstallerTools::setCodesignPath(tool);
        workspace.opened.clear();
        workspace.answer = true;
        Workspace::install(&workspace);
    }
    void cleanup() {
        Workspace::install(nullptr);
        InstallerTools::setCodesignPath({});
        qputenv("HOME", originalHome);
        directory.reset();
    }

    void findsAndOpensTheInstalledApplication_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("edition");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("opening");
        QTest::addColumn<bool>("signatureChecked");
        QTest::addColumn<bool>("workspaceAnswer");

        const QString full = QStringLiteral("full");
        QTest::newRow("nothing installed")
            << QStringLiteral("nothing") << full << false << notInstalled << false << true;
        QTest::newRow("link to a valid bundle")
            << QStringLiteral("link to a valid bundle") << full << false << notInstalled << false << true;
        QTest::newRow("no edition key") << QStringLiteral("no edition key") << full << false << notInstalled << false
                                        << true;
        QTest::newRow("another edition in the bundle")
            << QStringLiteral("another edition") << full << false << notInstalled << false << true;
        QTest::newRow("another identifier")
            << QStringLiteral("another identifier") << full << false << notInstalled << false << true;
        QTest::newRow("identifier with a NUL inside")
            << QStringLiteral("identifier with a NUL inside") << full << false << notInstalled << false << true;
        QTest::newRow("another edition asked")
            << QStringLiteral("good") << QStringLiteral("Full") << false << notInstalled << false << true;
        QTest::newRow("built for the other processor only")
            << QStringLiteral("other processor only") << full << true
            << QStringLiteral("APP_ARCHITECTURE: This application is not compatible with this Mac’s processor.")
            << false << true;
        QTest::newRow("seal broken")
            << QStringLiteral("seal broken") << full << true
            << QStringLiteral("APP_SIGNATURE: Quor Vessa could not be verified. Reinstall it through the launcher.")
            << true << true;
        QTest::newRow("good bundle") << QStringLiteral("good") << full << true << QString() << true << true;
        QTest::newRow("older version than the catalog's")
            << QStringLiteral("older version") << full << true << QString() << true << true;
        QTest::newRow("the workspace cannot open it")
            << QStringLiteral("good") << full << true
            << QStringLiteral("APP_OPEN: Quor Vessa could not be opened. Please try again.") << true << false;
    }
    void findsAndOpensTheInstalledApplication() {
        QFETCH(QString, setup);
        QFETCH(QString, edition);
        QFETCH(bool, found);
        QFETCH(QString, opening);
        QFETCH(bool, signatureChecked);
        QFETCH(bool, workspaceAnswer);
        prepare(setup);
        workspace.answer = workspaceAnswer;
        const QStringList before = snapshot(directory->filePath(QStringLiteral("home")));

        QCOMPARE(ProductInstaller::installedURL(edition), found ? std::optional(location()) : std::nullopt);
        QCOMPARE(outcomeOf([&] { ProductInstaller::openInstalled(edition); }), opening);

        QCOMPARE(signingRuns(), signatureChecked ? QStringList{QStringLiteral("--verify --deep --strict ") + location()}
                                                 : QStringList());
        const bool handedOver = opening.isEmpty() || opening.startsWith(u"APP_OPEN");
        QCOMPARE(workspace.opened, handedOver ? QStringList{location()} : QStringList());
        QCOMPARE(snapshot(directory->filePath(QStringLiteral("home"))), before);
    }

    void signingToolThatCannotStartIsRaisedAsItIs() {
        prepare(QStringLiteral("good"));
        InstallerTools::setCodesignPath(directory->filePath(QStringLiteral("absent/codesign")));

        QCOMPARE(outcomeOf([] { ProductInstaller::openInstalled(QStringLiteral("full")); }),
                 QStringLiteral("platform: process"));
        QVERIFY(workspace.opened.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestInstalledApplication)
#include "TestInstalledApplication.moc"
