/*
 * Tests that BundleCopy reproduces an application tree, refuses to write over an existing item,
 * reports a failed write and flushes the file system of an item. The tests build their trees in
 * temporary directories, run the operation through fileErrno, which gives 0 or the error number,
 * and compare snapshots of both sides or of before and after. The Outside folder made by init
 * holds a file that a copy following links would reach or change.
 */
#include "BundleCopy.h"
#include "PlatformError.h"
#include "installer/BundleFixture.h"
#include "support/FileErrno.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace BundleFixture;

namespace {

// A file larger than the copy's pieces (32 MiB), its size one byte past a piece's edge. Sparse at the source; the
// bytes written on both sides of each edge show a piece copied to the wrong place.
void writePieces(const QString& path, qint64 size) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
    constexpr qint64 piece = 32 << 20;
    // At the edge at 33,554,432, for instance, the text 33554432@ starts the piece and "end" fills
    // the three bytes before it. A piece that landed elsewhere would bring the wrong number with
    // it.
    for (qint64 at = 0; at < size; at += piece) {
        QVERIFY(file.seek(at));
        QVERIFY(file.write(QByteArray::number(at) + '@') > 0);
        if (at > 0) {
            QVERIFY(file.seek(at - 3));
            QVERIFY(file.write("end") == 3);
        }
    }
    QVERIFY(file.seek(size - 4));
    QVERIFY(file.write("last") == 4);
}

void setModified(const QString& path, const QDateTime& time) {
    QFile file(path);
    // setFileTime needs an open file, and neither mode empties it as WriteOnly alone would. The
    // second attempt serves files whose mode forbids writing.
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
        // The leading dash, the line break, the space and the non-ASCII letter are all legal in a
        // file name and have to survive the copy.
        writeFile(root + QStringLiteral("/Contents/Resources/-odd\nname ü"), "odd");
        writeFile(root + QStringLiteral("/Contents/Resources/Empty.bin"), QByteArray());
        writePieces(root + QStringLiteral("/Contents/Resources/Pieces.bin"), (64 << 20) + 1);
        writeFile(root + QStringLiteral("/Contents/Resources/Locked/Inside.txt"), "inside");
        // Three links that must arrive as links: one within the tree, one that leads nowhere and
        // one to a folder outside, whose contents would come along if it were followed.
        QVERIFY(QFile::link(QStringLiteral("../MacOS/QuorVessa"), root + QStringLiteral("/Contents/Resources/Exe")));
        QVERIFY(QFile::link(QStringLiteral("nowhere"), root + QStringLiteral("/Contents/Resources/Dangling")));
        QVERIFY(QFile::link(path(QStringLiteral("Outside")), root + QStringLiteral("/Contents/Resources/Out")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Contents/Empty")));
        QCOMPARE(::chmod(QFile::encodeName(root + QStringLiteral("/Contents/MacOS/QuorVessa")).constData(), 0750), 0);
        // Times are set after the contents, since a later write would move them again; a change of
        // mode does not.
        setModified(root + QStringLiteral("/Contents/MacOS/QuorVessa"), past);
        setModified(root + QStringLiteral("/Contents/Resources/Large.bin"), past.addSecs(7));
        setModified(root + QStringLiteral("/Contents/Resources/Pieces.bin"), past.addSecs(9));
        // Locked is closed last, as Inside.txt could not be created in a folder that forbids
        // writing. A copy meets the same order: it has to fill the folder before giving it this
        // mode.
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
        // Only the parent is made here. Staged.app is left to copyItem, which must refuse a
        // destination that exists.
        QVERIFY(QDir().mkpath(path(QStringLiteral("Applications"))));

        QCOMPARE(fileErrno([&] { BundleCopy::copyItem(source, destination); }), 0);
        QCOMPARE(snapshot(destination, true), snapshot(source, true));
        QCOMPARE(QFileInfo(destination + QStringLiteral("/Contents/Resources/Out")).symLinkTarget(),
                 path(QStringLiteral("Outside")));
        QVERIFY(QFileInfo(destination + QStringLiteral("/Contents/Resources/Dangling")).isSymLink());
        QVERIFY(!QFileInfo::exists(destination + QStringLiteral("/Contents/Resources/Secret.txt")));
        // Compared with the known time as well, because two snapshots would also agree if both
        // sides carried the same wrong one.
        QCOMPARE(QFileInfo(destination + QStringLiteral("/Contents/MacOS/QuorVessa")).lastModified(),
                 QDateTime::fromSecsSinceEpoch(1'000'000'000));
        // Deleting Inside.txt takes write permission on its folder, so the source is unlocked
        // before its temporary directory is removed.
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
        // Cut at the NUL, the name would be the folder's: the copy would land beside it, or come from it.
        QTest::newRow("NUL inside the destination") << "NUL inside the destination" << EINVAL;
        QTest::newRow("NUL inside the source") << "NUL inside the source" << EINVAL;
    }
    void failsWithoutTouchingWhatIsThere() {
        QFETCH(QString, setup);
        QFETCH(int, expectedErrno);
        const bool singleFile = setup.startsWith(u"file over");
        const QString source =
            path(singleFile ? QStringLiteral("Volume/Notes.txt") : QStringLiteral("Volume/Quor Vessa.app"));
        QString destination = path(QStringLiteral("Applications/Staged.app"));
        if (setup == u"NUL inside the destination")
            destination = path(QStringLiteral("Applications")) + QChar(0) + QStringLiteral("/Staged.app");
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
        // Some rows have not made the folder yet. The link below cannot be created without it, and
        // "no source" has to fail because of the source, not because the destination has no
        // parent.
        QVERIFY(QDir().mkpath(path(QStringLiteral("Applications"))));
        if (setup == u"destination is a link")
            QVERIFY(QFile::link(path(QStringLiteral("Outside")), destination));
        if (setup == u"file over a link")
            QVERIFY(QFile::link(path(QStringLiteral("Outside/Secret.txt")), destination));
        const QStringList before = snapshot(path(QStringLiteral("Applications")));
        // A copy that followed the link at the destination would change something here while
        // Applications looked the same.
        const QStringList outsideBefore = snapshot(path(QStringLiteral("Outside")));

        // Up to the NUL this names the complete bundle, so a name cut there would be copied
        // without any error.
        const QString from =
            setup == u"NUL inside the source" ? source + QChar(0) + QStringLiteral("/Contents") : source;
        QCOMPARE(fileErrno([&] { BundleCopy::copyItem(from, destination); }), expectedErrno);
        // The pipe lies inside the tree, so part of the destination may exist by the time the copy
        // meets it. This row fixes only the error and the state of Outside.
        if (setup != u"named pipe in the source")
            QCOMPARE(snapshot(path(QStringLiteral("Applications"))), before);
        QCOMPARE(snapshot(path(QStringLiteral("Outside"))), outsideBefore);
    }

    // A write that fails on one of the copying threads ends the copy with its error, however many pieces and
    // files are still waiting.
    void failsWhenAWriteFails() {
        const QString source = path(QStringLiteral("Volume/Quor Vessa.app"));
        make(source);
        // At 64 KiB each, these files stay below the limit set later, while Pieces.bin with its 64
        // MiB goes beyond it. The source has to be complete first, because the limit holds for the
        // whole process.
        for (int i = 0; i < 40; ++i)
            writeFile(source + QStringLiteral("/Contents/Resources/%1.bin").arg(i), QByteArray(64 * 1024, 'x'));
        writePieces(source + QStringLiteral("/Contents/Resources/Pieces.bin"), (64 << 20) + 1);
        QVERIFY(QDir().mkpath(path(QStringLiteral("Applications"))));
        const QString destination = path(QStringLiteral("Applications/Staged.app"));

        // The file size limit makes every write past 1 MiB fail with EFBIG instead of the signal.
        const sighandler_t previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit limited = previous;
        // Only the soft limit is lowered, to 1,048,576 bytes; without privileges a lowered hard
        // limit could not be raised again.
        limited.rlim_cur = 1 << 20;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The result is kept and compared only after the limit and the signal handler are
        // restored, since a failing QCOMPARE returns at once and would leave both to later tests.
        const int error = fileErrno([&] { BundleCopy::copyItem(source, destination); });
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &previous), 0);
        ::signal(SIGXFSZ, previousHandler);

        QCOMPARE(error, EFBIG);
    }

    void flushesTheFileSystemOfAnItem_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("expectedErrno");
        QTest::addColumn<bool>("observed");
        QTest::newRow("folder") << "Applications" << 0 << true;
        QTest::newRow("file") << "Outside/Secret.txt" << 0 << true;
        QTest::newRow("missing") << "Applications/Missing.app" << ENOENT << false;
        // The item is never reached through a link.
        QTest::newRow("link") << "Link" << ELOOP << false;
        QTest::newRow("NUL inside the name")
            << QStringLiteral("Applications") + QChar(0) + QStringLiteral("/x") << EINVAL << false;
    }
    void flushesTheFileSystemOfAnItem() {
        QFETCH(QString, item);
        QFETCH(int, expectedErrno);
        QFETCH(bool, observed);
        // In memory where it can be: flushing the machine's disk says nothing more and slows what else runs.
        const QTemporaryDir memory(QStringLiteral("/dev/shm/flush-XXXXXX"));
        const QDir folder(memory.isValid() ? memory.path() : directory->path());
        QVERIFY(folder.mkpath(QStringLiteral("Applications")));
        writeFile(folder.filePath(QStringLiteral("Outside/Secret.txt")), "flushed");
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("Applications")), folder.filePath(QStringLiteral("Link"))));
        QStringList flushed;
        // The observer refers to the local list, so it is removed before the comparisons, which
        // may return early.
        BundleCopy::setFlushObserver([&](const QString& at) { flushed << at; });
        const QString at = folder.filePath(item);

        const int error = fileErrno([&] { BundleCopy::flush(at); });
        BundleCopy::setFlushObserver({});

        QCOMPARE(error, expectedErrno);
        // The observer must see the very path given to flush, once, and must not be called when
        // flush fails.
        QCOMPARE(flushed, observed ? QStringList{at} : QStringList());
    }
};

QTEST_GUILESS_MAIN(TestBundleCopy)
#include "TestBundleCopy.moc"
