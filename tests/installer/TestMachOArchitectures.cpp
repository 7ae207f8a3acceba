#include "MachOArchitectures.h"
#include "PlatformError.h"
#include "installer/BundleFixture.h"

#include <QtTest>

#include <sys/stat.h>

using namespace BundleFixture;

class TestMachOArchitectures : public QObject {
    Q_OBJECT

    QTemporaryDir directory;

    QString fileWith(const QByteArray& bytes) {
        const QString path = directory.filePath(QStringLiteral("executable"));
        writeFile(path, bytes, true);
        return path;
    }

private slots:
    void readsHeader_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");
        const QStringList both{QStringLiteral("arm64"), QStringLiteral("x86_64")};
        const QStringList arm{QStringLiteral("arm64")};
        const QStringList intel{QStringLiteral("x86_64")};

        QTest::newRow("thin 64-bit little-endian x86_64") << thinHeader(cpuX86_64) << intel;
        QTest::newRow("thin 64-bit little-endian arm64") << thinHeader(cpuARM64) << arm;
        QTest::newRow("thin 64-bit big-endian arm64") << thinHeader(cpuARM64, false) << arm;
        QTest::newRow("thin 32-bit big-endian x86_64") << thinHeader(cpuX86_64, false, false) << intel;
        QTest::newRow("thin 32-bit little-endian arm64") << thinHeader(cpuARM64, true, false) << arm;
        QTest::newRow("thin i386") << thinHeader(7) << QStringList();
        QTest::newRow("thin arm64 read in the wrong byte order")
            << (word(0xFEEDFACF, false) + word(cpuARM64, true)) << QStringList();

        QTest::newRow("universal 32-bit entries big-endian") << universalHeader({cpuX86_64, cpuARM64}) << both;
        QTest::newRow("universal 32-bit entries little-endian") << universalHeader({cpuARM64, cpuX86_64}, true) << both;
        QTest::newRow("universal 64-bit entries big-endian")
            << universalHeader({cpuX86_64, cpuARM64}, false, true) << both;
        QTest::newRow("universal 64-bit entries little-endian")
            << universalHeader({cpuX86_64, cpuARM64}, true, true) << both;
        QTest::newRow("universal with arm64 twice") << universalHeader({cpuARM64, 12, cpuARM64}) << arm;
        QTest::newRow("universal with other CPUs only") << universalHeader({7, 12, 18}) << QStringList();

        QList<quint32> thirtyTwo(31, 7);
        thirtyTwo.append(cpuARM64);
        QTest::newRow("universal with 32 entries") << universalHeader(thirtyTwo, false, true) << arm;
        QList<quint32> thirtyThree(32, 7);
        thirtyThree.append(cpuARM64);
        QTest::newRow("universal with 33 entries") << universalHeader(thirtyThree, false, true) << QStringList();
        QTest::newRow("universal with 0 entries")
            << universalHeader({}, false, false) + QByteArray(64, '\0') << QStringList();
        QTest::newRow("universal count beyond the bytes read")
            << universalHeader({cpuARM64, cpuX86_64}).left(8 + 20 + 19) << QStringList();
        QTest::newRow("universal count claiming more entries than present")
            << universalHeader({cpuARM64}, false, false, 2) << QStringList();

        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("7 bytes") << thinHeader(cpuARM64).left(7) << QStringList();
        QTest::newRow("exactly 8 bytes") << thinHeader(cpuARM64).left(8) << arm;
        QTest::newRow("script") << QByteArray("#!/bin/sh\necho hello\n") << QStringList();
        QTest::newRow("garbage") << QByteArray(4096, '\xff') << QStringList();
    }
    void readsHeader() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        QStringList names = MachOArchitectures::read(fileWith(bytes)).values();
        names.sort();
        QCOMPARE(names, expected);
    }

    void namedPipeReadsAsEmptyWithoutBlocking() {
        const QString path = directory.filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0700), 0);
        QVERIFY(MachOArchitectures::read(path).isEmpty());
    }

    void missingFileIsAFileError() {
        try {
            MachOArchitectures::read(directory.filePath(QStringLiteral("absent")));
            QFAIL("no error");
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain, PlatformError::Domain::File);
        }
    }
};

QTEST_GUILESS_MAIN(TestMachOArchitectures)
#include "TestMachOArchitectures.moc"
