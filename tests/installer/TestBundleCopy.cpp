#include "BundleCopy.h"
#include "PlatformError.h"
#include "installer/BundleFixture.h"
#include "support/FileErrno.h"

#include <QtTest>

#include <sys/stat.h>

using namespace BundleFixture;

namespace {

void setModified(const QString& path, const QDateTime& time) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite) || file.open(QIODevice::ReadOnly));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

} // namespace

class TestBundleCopy : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> directory;
    QString path(const QString& relative) const { return directory->filePath(relative); }

    // A bundle with the kinds of item an application holds, odd names, old times and unusual modes.
    void makeTree(const QString& root) {
        make(root);
        const QDateTime past = QDateTime::fromSecsSinceEpoch(1'000'000'000);
        writeFile(root + QStringLiteral("/Contents/Resources/Large.bin"), QByteArray(3 * 1024 * 1024 + 17, 'L'));
        writeFile(root + QStringLiteral("/Contents/Resources/-odd\nname ü"), "odd");
        writeFile(root + QStringLiteral("/Contents/Resources/Locked/Inside.txt"), "inside");
        QVERIFY(QFile::link(QStringLiteral("../MacOS/QuorVessa"), root + QStringLiteral("/Contents/Resources/Exe")));
        QVERIFY(QFile::link(QStringLiteral("nowhere"), root + QStringLiteral("/Contents/Resources/Dangling")));
        QVERIFY(QFile::link(path(QStringLiteral("Outside")), root + QStringLiteral("/Contents/Resources/Out")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Contents/Empty")));
        QCOMPARE(::chmod(QFile::encodeName(root + QStringLiteral("/Contents/MacOS/QuorVessa")).constData(), 0750), 0);
        setModified(root + QStringLiteral("/Contents/MacOS/QuorVessa"), past);
        setModified(root + QStringLiteral("/Contents/Resources/Large.bin"), past.addSecs(7));
        QCOMPARE(::chmod(QFile::encodeName(root + QStringLiteral("/Contents/Resources/Locked")).constData(), 0555), 0);
    }

private slots:
    void init() {
        directory = std::make_unique<QTemporaryDir>();
        QVERIFY(directory->isValid());
        writeFile(path(QStringLiteral("Outside/Secret.txt")), "must not be copied");
    }
    void cleanup() { directory.reset(); }

    void copiesTreeAsItIs_data() {
        QTest::addColumn<QString>("sourceFolder");
        QTest::newRow("same file system") << QString();
        // The kernel refuses to copy between file systems of different kinds: the copy reads and writes instead.
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            QTest::newRow("from another file system") << QStringLiteral("/dev/shm");
    }
    void copiesTreeAsItIs() {
        QFETCH(QString, sourceFolder);
        std::unique_ptr<QTemporaryDir> elsewhere;
        QString source = path(QStringLiteral("Volume/Quor Vessa.app"));
        if (!sourceFolder.isEmpty()) {
            elsewhere = std::make_unique<QTemporaryDir>(sourceFolder + QStringLiteral("/copy-XXXXXX"));
            QVERIFY(elsewhere->isValid());
            source = elsewhere->filePath(QStringLiteral("Quor Vessa.app"));
        }
        makeTree(source);
        const QString destination = path(QStringLiteral("Applications/Staged.app"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("Applications"))));

        QCOMPARE(fileErrno([&] { BundleCopy::copyItem(source, destination); }), 0);
        QCOMPARE(snapshot(destination, true), snapshot(source, true));
        QCOMPARE(QFileInfo(destination + QStringLiteral("/Contents/Resources/Out")).symLinkTarget(),
                 path(QStringLiteral("Outside")));
        QVERIFY(QFileInfo(destination + QStringLiteral("/Contents/Resources/Dangling")).isSymLink());
        QVERIFY(!QFileInfo::exists(destination + QStringLiteral("/Contents/Resources/Secret.txt")));
        QCOMPARE(QFileInfo(destination + QStringLiteral("/Contents/MacOS/QuorVessa")).lastModified(),
                 QDateTime::fromSecsSinceEpoch(1'000'000'000));
        QCOMPARE(::chmod(QFile::encodeName(source + QStringLiteral("/Contents/Resources/Locked")).constData(), 0755),
                 0);
    }

    void failsWithoutTouchingWhatIsThere_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("expectedErrno");
        QTest::newRow("destination exists") << "destination exists" << EEXIST;
        QTest::newRow("destination is a link") << "destination is a link" << EEXIST;
        QTest::newRow("file over a file") << "file over a file" << EEXIST;
        QTest::newRow("file over a link") << "file over a link" << EEXIST;
        QTest::newRow("named pipe in the source") << "named pipe in the source" << ENOTSUP;
        QTest::newRow("no source") << "no source" << ENOENT;
    }
    void failsWithoutTouchingWhatIsThere() {
        QFETCH(QString, setup);
        QFETCH(int, expectedErrno);
        const bool singleFile = setup.startsWith(u"file over");
        const QString source =
            path(singleFile ? QStringLiteral("Volume/Notes.txt") : QStringLiteral("Volume/Quor Vessa.app"));
        const QString destination = path(QStringLiteral("Applications/Staged.app"));
        if (singleFile)
            writeFile(source, "new notes");
        else if (setup != u"no source")
            make(source);
        if (setup == u"file over a file")
            writeFile(destination, "kept");
        if (setup == u"named pipe in the source")
            QCOMPARE(::mkfifo(QFile::encodeName(source + QStringLiteral("/Contents/pipe")).constData(), 0600), 0);
        if (setup == u"destination exists")
            writeFile(destination + QStringLiteral("/Contents/Kept.txt"), "kept");
        QVERIFY(QDir().mkpath(path(QStringLiteral("Applications"))));
        if (setup == u"destination is a link")
            QVERIFY(QFile::link(path(QStringLiteral("Outside")), destination));
        if (setup == u"file over a link")
            QVERIFY(QFile::link(path(QStringLiteral("Outside/Secret.txt")), destination));
        const QStringList before = snapshot(path(QStringLiteral("Applications")));
        const QStringList outsideBefore = snapshot(path(QStringLiteral("Outside")));

        QCOMPARE(fileErrno([&] { BundleCopy::copyItem(source, destination); }), expectedErrno);
        if (setup != u"named pipe in the source")
            QCOMPARE(snapshot(path(QStringLiteral("Applications"))), before);
        QCOMPARE(snapshot(path(QStringLiteral("Outside"))), outsideBefore);
    }
};

QTEST_GUILESS_MAIN(TestBundleCopy)
#include "TestBundleCopy.moc"
