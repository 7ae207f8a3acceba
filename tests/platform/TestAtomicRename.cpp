/*
 * Exercises both operations of AtomicRename::current() on real files in a temporary directory that
 * init() replaces before each test. The rename runs inside fileErrno(), whose result is compared
 * with 0 for success or with the errno expected. The files are then read back, so a refused rename
 * must also have left the contents where they were.
 */
#include "AtomicRename.h"
#include "PlatformError.h"
#include "support/FileErrno.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

void writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    // A failed check returns from this helper only; the calling test goes on and is reported as
    // failed.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// A file that cannot be opened reads as empty, so the tests write non-empty contents to tell the
// two apart.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestAtomicRename : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    QString path(const char* name) const { return folder->filePath(QString::fromLatin1(name)); }

private slots:
    void init() {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
    }

    void exclusiveRenameMovesIntoAFreeName() {
        writeFile(path("a"), "one");
        QCOMPARE(fileErrno([&] { AtomicRename::current().renameExclusive(path("a"), path("b")); }), 0);
        QVERIFY(!QFile::exists(path("a")));
        QCOMPARE(readFile(path("b")), QByteArray("one"));
    }

    void exclusiveRenameLeavesBothWhenTheNameIsTaken() {
        writeFile(path("a"), "one");
        writeFile(path("b"), "two");
        QCOMPARE(fileErrno([&] { AtomicRename::current().renameExclusive(path("a"), path("b")); }), EEXIST);
        QCOMPARE(readFile(path("a")), QByteArray("one"));
        QCOMPARE(readFile(path("b")), QByteArray("two"));
    }

    void swapExchangesDirectoryAndFile() {
        // The paths differ in kind, and a plain rename() puts no file over a directory. After the
        // swap a/inside is found as b/inside.
        QVERIFY(QDir().mkdir(path("a")));
        writeFile(path("a/inside"), "one");
        writeFile(path("b"), "two");
        QCOMPARE(fileErrno([&] { AtomicRename::current().renameSwap(path("a"), path("b")); }), 0);
        QCOMPARE(readFile(path("a")), QByteArray("two"));
        QCOMPARE(readFile(path("b/inside")), QByteArray("one"));
    }

    void swapNeedsBothPaths() {
        writeFile(path("a"), "one");
        QCOMPARE(fileErrno([&] { AtomicRename::current().renameSwap(path("a"), path("missing")); }), ENOENT);
        QCOMPARE(readFile(path("a")), QByteArray("one"));
    }
};

QTEST_GUILESS_MAIN(TestAtomicRename)
#include "TestAtomicRename.moc"
