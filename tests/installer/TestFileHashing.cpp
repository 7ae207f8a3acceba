/*
 * Checks ProductInstaller::fileSHA256, which hashes a file in chunks after comparing its size with
 * the expected one. The tests cover contents around the chunk boundaries, the order of size check,
 * cancellation and reading, the error for a missing file, and the memory used for a large one. The
 * memory test reads and resets the process's figures under /proc, so it depends on Linux.
 */
#include "LicenseAPIError.h"
#include "PlatformError.h"
#include "ProductInstaller.h"
#include "installer/BundleFixture.h"

#include <QtTest>

namespace {

// The SHA-256 of no bytes at all, written out so that the empty case does not rest on a computed
// value alone.
const QString emptySHA256 = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

// The second term shifts the sequence by one every 4096 bytes, so neighbouring blocks of that size
// differ: byte 0 is 0, while byte 4096 is (28672 + 1) & 0xFF = 1.
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4096) & 0xFF);
    return bytes;
}

// Resident memory in KiB as /proc/self/status gives it: "VmRSS" now, or "VmHWM", its peak.
qint64 residentKiB(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:    5120 kB" gives 5120. The colon keeps a field from matching a
    // longer name, and -1 means that the file or the field was not found.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Sets the peak back to the current resident memory.
bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

class TestFileHashing : public QObject {
    Q_OBJECT

    QTemporaryDir directory;

    // The name is the same on each call, so a later call replaces the earlier file.
    QString fileWith(const QByteArray& bytes) {
        const QString path = directory.filePath(QStringLiteral("installer.dmg"));
        BundleFixture::writeFile(path, bytes);
        return path;
    }

private slots:
    // The sizes lie just below, on and just above multiples of 1 MiB, where a loop over chunks
    // could drop or repeat a byte.
    void hashesWholeFile_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("empty") << qsizetype(0);
        QTest::newRow("one byte") << qsizetype(1);
        QTest::newRow("one chunk less one byte") << qsizetype(1'048'575);
        QTest::newRow("exactly 2 MiB") << qsizetype(2 * 1'048'576);
        QTest::newRow("2 MiB and one byte") << qsizetype(2 * 1'048'576 + 1);
    }
    void hashesWholeFile() {
        QFETCH(qsizetype, size);
        const QByteArray bytes = pattern(size);
        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        QCOMPARE(ProductInstaller::fileSHA256(fileWith(bytes), size), expected);
        if (size == 0)
            QCOMPARE(expected, emptySHA256);
    }

    void wrongSizeFailsBeforeReading_data() {
        QTest::addColumn<qint64>("expectedBytes");
        QTest::newRow("one byte more") << qint64(1025);
        QTest::newRow("one byte less") << qint64(1023);
        QTest::newRow("zero") << qint64(0);
    }
    // The file has 1024 bytes, so each row differs from it, by a single byte in two of them.
    void wrongSizeFailsBeforeReading() {
        QFETCH(qint64, expectedBytes);
        // Reading any chunk would meet the cancellation first; the size error shows nothing was read.
        CancellationToken cancelled;
        cancelled.cancel();
        try {
            ProductInstaller::fileSHA256(fileWith(pattern(1024)), expectedBytes, cancelled);
            QFAIL("no error");
        } catch (const LicenseAPIError& error) {
            QCOMPARE(error.code, QStringLiteral("DOWNLOAD_SIZE"));
            QCOMPARE(error.message,
                     QStringLiteral("The downloaded installer has an unexpected size. Please try again."));
        }
    }

    void cancellationStopsBeforeHashing() {
        CancellationToken cancellation;
        // Copies of a token share one state: cancelling the copy, even a const one, cancels the
        // original that is passed below.
        const CancellationToken copy = cancellation;
        copy.cancel();
        try {
            ProductInstaller::fileSHA256(fileWith(pattern(3 * 1'048'576)), 3 * 1'048'576, cancellation);
            QFAIL("no error");
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain, PlatformError::Domain::Cancelled);
        }
        // An empty file has no chunk to be cancelled before.
        QCOMPARE(ProductInstaller::fileSHA256(fileWith({}), 0, cancellation), emptySHA256);
    }

    void hashesInConstantMemory() {
        // A sparse file costs no disk, yet every byte of it passes through the chunk buffer.
        constexpr qint64 size = 64 * 1'048'576;
        const QString path = directory.filePath(QStringLiteral("sparse.dmg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size));
        file.close();
        ProductInstaller::fileSHA256(fileWith(pattern(1024)), 1024); // the hash library's own start-up
        QVERIFY(resetPeak());
        const qint64 before = residentKiB("VmRSS");

        QCOMPARE(ProductInstaller::fileSHA256(path, size),
                 QStringLiteral("3b6a07d0d404fab4e23b6d34bc6696a6a312dd92821332385e5af7c01c421351"));

        // The limit is 8192 KiB, while holding the whole 64 MiB file would add about 65536 KiB.
        // The peak is used because a buffer already freed would not show in the current figure.
        const qint64 growth = residentKiB("VmHWM") - before;
        QVERIFY2(before > 0 && growth < 8 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(growth)));
    }

    // The expected size is 0 on purpose: Qt reports size 0 for a file that does not exist, and
    // that must not pass for an empty file with a valid hash.
    void missingFileIsAFileError() {
        try {
            ProductInstaller::fileSHA256(directory.filePath(QStringLiteral("absent.dmg")), 0);
            QFAIL("no error");
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain, PlatformError::Domain::File);
        }
    }
};

QTEST_GUILESS_MAIN(TestFileHashing)
#include "TestFileHashing.moc"
