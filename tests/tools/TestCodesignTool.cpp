#include "BundleSeal.h"
#include "PropertyList.h"
#include "installer/BundleFixture.h"

#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace BundleFixture;

namespace {

struct Run {
    int status;
    QString errors;
};

Run codesign(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(CODESIGN_TOOL), arguments);
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

Run sign(const QString& bundle, const QStringList& options = {QStringLiteral("--deep")}) {
    return codesign(QStringList{QStringLiteral("--sign"), QStringLiteral("-")} + options + QStringList{bundle});
}

Run verify(const QString& bundle, bool deep = true) {
    QStringList arguments{QStringLiteral("--verify")};
    if (deep)
        arguments << QStringLiteral("--deep");
    return codesign(arguments << QStringLiteral("--strict") << bundle);
}

// A file whose name is given as the file system's bytes, which need not be UTF-8.
void writeNamed(const QByteArray& path, const QByteArray& bytes) {
    std::FILE* file = std::fopen(path.constData(), "wb");
    if (!file || std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) != size_t(bytes.size()))
        qFatal("cannot write fixture %s", path.constData());
    std::fclose(file);
}

} // namespace

class TestCodesignTool : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> directory;
    QString bundle;

    QString item(const QString& relative) const { return bundle + u'/' + relative; }

    // An application with a symbolic link and a nested framework, sealed deeply.
    void makeSealedBundle() {
        bundle = make(directory->filePath(QStringLiteral("Quor Vessa.app")));
        QVERIFY(QFile::link(QStringLiteral("../Resources/Artwork.bin"), item(QStringLiteral("Contents/MacOS/art"))));
        writeFile(item(QStringLiteral("Contents/Frameworks/Engine.framework/Resources/engine.dat")), "engine");
        writeFile(item(QStringLiteral("Contents/Frameworks/Engine.framework/Engine")), thinHeader(cpuARM64), true);
        const Run sealed = sign(bundle);
        QCOMPARE(sealed.status, 0);
        QCOMPARE(sealed.errors, QString());
    }

private slots:
    void init() {
        directory = std::make_unique<QTemporaryDir>();
        makeSealedBundle();
    }
    void cleanup() { directory.reset(); }

    void sealRecordsEveryFileAndLink() {
        QFile seal(item(QStringLiteral("Contents/_CodeSignature/CodeResources")));
        QVERIFY(seal.open(QIODevice::ReadOnly));
        const QVariantMap files =
            PropertyList::fromData(seal.readAll()).toMap().value(QStringLiteral("files2")).toMap();
        QCOMPARE(files.keys(), QStringList({
                                   QStringLiteral("Contents/Frameworks/Engine.framework/Engine"),
                                   QStringLiteral("Contents/Frameworks/Engine.framework/Resources/engine.dat"),
                                   QStringLiteral("Contents/Frameworks/Engine.framework/_CodeSignature/CodeResources"),
                                   QStringLiteral("Contents/Info.plist"),
                                   QStringLiteral("Contents/MacOS/QuorVessa"),
                                   QStringLiteral("Contents/MacOS/art"),
                                   QStringLiteral("Contents/Resources/Artwork.bin"),
                               }));
        QCOMPARE(files.value(QStringLiteral("Contents/Resources/Artwork.bin")).toMap().value(QStringLiteral("hash2")),
                 QVariant(QCryptographicHash::hash(QByteArray(300, 'a'), QCryptographicHash::Sha256)));
        QCOMPARE(files.value(QStringLiteral("Contents/MacOS/art")).toMap().value(QStringLiteral("symlink")),
                 QVariant(QStringLiteral("../Resources/Artwork.bin")));
    }

    // Files are hashed side by side; each entry must still hold its own file's hash.
    void sealHoldsEachFilesOwnHash() {
        QMap<QString, QByteArray> contents;
        for (int i = 0; i < 64; ++i) {
            const QString name = QStringLiteral("Contents/Resources/part%1.bin").arg(i);
            contents.insert(name, QByteArray((i % 7 + 1) * 300'000 + i, char('a' + i % 26)));
            writeFile(item(name), contents.value(name));
        }
        QCOMPARE(sign(bundle, {QStringLiteral("--force")}).status, 0);
        QFile seal(item(QStringLiteral("Contents/_CodeSignature/CodeResources")));
        QVERIFY(seal.open(QIODevice::ReadOnly));
        const QVariantMap files =
            PropertyList::fromData(seal.readAll()).toMap().value(QStringLiteral("files2")).toMap();
        for (auto it = contents.constBegin(); it != contents.constEnd(); ++it)
            QCOMPARE(files.value(it.key()).toMap().value(QStringLiteral("hash2")),
                     QVariant(QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256)));
    }

    void sealedBundleVerifiesWithoutChangingIt() {
        const QStringList before = snapshot(directory->path());
        const Run result = verify(bundle);
        QCOMPARE(result.status, 0);
        QCOMPARE(result.errors, QString());
        QCOMPARE(snapshot(directory->path()), before);
    }

    void tamperingFailsVerification_data() {
        QTest::addColumn<QString>("tampering");
        QTest::addColumn<QString>("named");
        QTest::newRow("changed byte") << "changed byte"
                                      << "Contents/Resources/Artwork.bin";
        QTest::newRow("added file") << "added file"
                                    << "Contents/Resources/extra.txt";
        QTest::newRow("removed file") << "removed file"
                                      << "Contents/Info.plist";
        QTest::newRow("retargeted link") << "retargeted link"
                                         << "Contents/MacOS/art";
        QTest::newRow("link replaced by its file") << "link replaced by its file"
                                                   << "Contents/MacOS/art";
        QTest::newRow("nested bundle changed") << "nested bundle changed"
                                               << "engine.dat";
        QTest::newRow("seal removed") << "seal removed"
                                      << "not signed";
        QTest::newRow("seal is no property list") << "seal is no property list"
                                                  << "seal is invalid";
        QTest::newRow("file beside the seal") << "file beside the seal"
                                              << "Contents/_CodeSignature/extra";
        QTest::newRow("application beside the seal") << "application beside the seal"
                                                     << "Contents/_CodeSignature/Other.app";
        QTest::newRow("unsealed name beside its lossy reading") << "unsealed name beside its lossy reading"
                                                                << "Contents/Resources/a%FF";
        QTest::newRow("unsealed name beside its escaped text") << "unsealed name beside its escaped text"
                                                               << "Contents/Resources/b%FF";
    }
    void tamperingFailsVerification() {
        QFETCH(QString, tampering);
        QFETCH(QString, named);
        if (tampering == u"changed byte") {
            writeFile(item(QStringLiteral("Contents/Resources/Artwork.bin")), QByteArray(299, 'a') + 'b');
        } else if (tampering == u"added file") {
            writeFile(item(QStringLiteral("Contents/Resources/extra.txt")), "extra");
        } else if (tampering == u"removed file") {
            QVERIFY(QFile::remove(item(QStringLiteral("Contents/Info.plist"))));
        } else if (tampering == u"retargeted link") {
            QFile::remove(item(QStringLiteral("Contents/MacOS/art")));
            QVERIFY(QFile::link(QStringLiteral("../Info.plist"), item(QStringLiteral("Contents/MacOS/art"))));
        } else if (tampering == u"link replaced by its file") {
            QFile::remove(item(QStringLiteral("Contents/MacOS/art")));
            writeFile(item(QStringLiteral("Contents/MacOS/art")), QByteArray(300, 'a'));
        } else if (tampering == u"nested bundle changed") {
            writeFile(item(QStringLiteral("Contents/Frameworks/Engine.framework/Resources/engine.dat")), "ENGINE");
        } else if (tampering == u"seal removed") {
            QVERIFY(QFile::remove(item(QStringLiteral("Contents/_CodeSignature/CodeResources"))));
        } else if (tampering == u"seal is no property list") {
            writeFile(item(QStringLiteral("Contents/_CodeSignature/CodeResources")), "files2 = everything");
        } else if (tampering == u"file beside the seal") {
            writeFile(item(QStringLiteral("Contents/_CodeSignature/extra")), "extra");
        } else if (tampering == u"application beside the seal") {
            make(item(QStringLiteral("Contents/_CodeSignature/Other.app")));
            QCOMPARE(sign(item(QStringLiteral("Contents/_CodeSignature/Other.app"))).status, 0);
        } else if (tampering.startsWith(u"unsealed name beside")) {
            // The sealed name is valid text; the added one differs from it in its bytes alone.
            const bool lossy = tampering.endsWith(u"lossy reading");
            const QByteArray resources = QFile::encodeName(item(QStringLiteral("Contents/Resources/")));
            writeNamed(resources + (lossy ? "a\xEF\xBF\xBD" : "b%FF"), "sealed");
            QCOMPARE(sign(bundle, {QStringLiteral("--force"), QStringLiteral("--deep")}).status, 0);
            writeNamed(resources + (lossy ? "a\xFF" : "b\xFF"), "sealed");
        }
        const Run result = verify(bundle);
        QCOMPARE(result.status, 1);
        QCOMPARE(result.errors.count(u'\n'), 1);
        QVERIFY2(result.errors.contains(named), qPrintable(result.errors));
    }

    void sealsNamesByTheirBytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("Latin-1") << QByteArray("caf\xE9");
        QTest::newRow("lone continuation byte") << QByteArray("a\x80b");
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAFb");
        QTest::newRow("surrogate") << QByteArray("a\xED\xA0\x80");
        QTest::newRow("beyond U+10FFFF") << QByteArray("a\xF4\x90\x80\x80");
        QTest::newRow("control character") << QByteArray("line\nbreak");
        QTest::newRow("percent sign") << QByteArray("100%");
        QTest::newRow("Georgian") << QByteArray("ქართული");
    }
    void sealsNamesByTheirBytes() {
        QFETCH(QByteArray, name);
        const QByteArray resources = QFile::encodeName(item(QStringLiteral("Contents/Resources/")));
        writeNamed(resources + name, "named");
        QCOMPARE(::symlink("../Resources/" + name, resources + "link-" + name), 0);
        QCOMPARE(sign(bundle, {QStringLiteral("--force"), QStringLiteral("--deep")}).status, 0);
        QCOMPARE(verify(bundle).status, 0);

        writeNamed(resources + name, "NAMED");
        const Run changed = verify(bundle);
        QCOMPARE(changed.status, 1);
        QVERIFY2(changed.errors.contains(u"file modified"), qPrintable(changed.errors));
        writeNamed(resources + name, "named");
        QCOMPARE(verify(bundle).status, 0);

        // A target differing in one byte, which valid text would read alike.
        QCOMPARE(::unlink(resources + "link-" + name), 0);
        QCOMPARE(::symlink("../Resources/" + name + "\xFF", resources + "link-" + name), 0);
        const Run retargeted = verify(bundle);
        QCOMPARE(retargeted.status, 1);
        QVERIFY2(retargeted.errors.contains(u"link retargeted"), qPrintable(retargeted.errors));
    }

    void sealedNamesKeepBytesApart_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("sealed");
        QTest::newRow("UTF-8") << QByteArray("Contents/ქ é.txt") << QStringLiteral("Contents/ქ é.txt");
        QTest::newRow("invalid byte") << QByteArray("a\xFF") << QStringLiteral("a%FF");
        QTest::newRow("replacement character") << QByteArray("a\xEF\xBF\xBD") << QStringLiteral("a\uFFFD");
        QTest::newRow("percent sign") << QByteArray("a%FF") << QStringLiteral("a%25FF");
        QTest::newRow("overlong") << QByteArray("\xC0\x80") << QStringLiteral("%C0%80");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QStringLiteral("%ED%A0%80");
        QTest::newRow("truncated sequence") << QByteArray("\xE1\x80") << QStringLiteral("%E1%80");
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << QStringLiteral("\U0001F600");
        QTest::newRow("control characters") << QByteArray("\t\r\n\x7F") << QStringLiteral("%09%0D%0A%7F");
    }
    void sealedNamesKeepBytesApart() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, sealed);
        QCOMPARE(BundleSeal::sealedName(bytes.toStdString()), sealed);
    }

    void brokenNestedBundleFailsOnlyDeepVerification() {
        // The outer seal is renewed over the change, so only the framework's own seal can notice it.
        writeFile(item(QStringLiteral("Contents/Frameworks/Engine.framework/Resources/engine.dat")), "ENGINE");
        QCOMPARE(sign(bundle, {QStringLiteral("--force")}).status, 0);
        QCOMPARE(verify(bundle, false).status, 0);
        const Run deep = verify(bundle);
        QCOMPARE(deep.status, 1);
        QVERIFY2(deep.errors.contains(QStringLiteral("Engine.framework")), qPrintable(deep.errors));
    }

    void linksLeavingTheBundleFail_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("absolute path") << "/etc/hostname";
        QTest::newRow("up and out") << "../../../outside.txt";
        // "up" is the bundle itself, so "up/.." is its parent, although the text stays inside.
        QTest::newRow("through another link") << "up/..";
        QTest::newRow("dangling") << "../Resources/absent.bin";
    }
    void linksLeavingTheBundleFail() {
        QFETCH(QString, target);
        writeFile(directory->filePath(QStringLiteral("outside.txt")), "outside");
        QVERIFY(QFile::link(QStringLiteral("../.."), item(QStringLiteral("Contents/MacOS/up"))));
        QVERIFY(QFile::link(target, item(QStringLiteral("Contents/MacOS/escape"))));
        QCOMPARE(sign(bundle, {QStringLiteral("--force"), QStringLiteral("--deep")}).status, 0);
        const Run result = verify(bundle);
        QCOMPARE(result.status, 1);
        QVERIFY2(result.errors.contains(QStringLiteral("Contents/MacOS/escape")), qPrintable(result.errors));
    }

    void refusesWhatIsNoBundle() {
        const QString link = directory->filePath(QStringLiteral("Link.app"));
        QVERIFY(QFile::link(bundle, link));
        QCOMPARE(verify(link).status, 1);
        QCOMPARE(verify(link + u'/').status, 1);
        QCOMPARE(sign(link).status, 1);
        QCOMPARE(verify(directory->filePath(QStringLiteral("Absent.app"))).status, 1);
    }

    void resealingNeedsForce() {
        QCOMPARE(sign(bundle, {}).status, 1);
        QCOMPARE(sign(bundle, {QStringLiteral("--force"), QStringLiteral("--deep")}).status, 0);
        QCOMPARE(verify(bundle).status, 0);
    }

    void rejectsUsageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no mode") << QStringList{QStringLiteral("X.app")};
        QTest::newRow("both modes") << QStringList{QStringLiteral("--verify"), QStringLiteral("--sign"),
                                                   QStringLiteral("-"), QStringLiteral("X.app")};
        QTest::newRow("named identity") << QStringList{QStringLiteral("--sign"), QStringLiteral("Developer ID"),
                                                       QStringLiteral("X.app")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--verify"), QStringLiteral("--quick"),
                                                       QStringLiteral("X.app")};
        QTest::newRow("no bundle") << QStringList{QStringLiteral("--verify")};
    }
    void rejectsUsageErrors() {
        QFETCH(QStringList, arguments);
        QCOMPARE(codesign(arguments).status, 2);
    }
};

QTEST_GUILESS_MAIN(TestCodesignTool)
#include "TestCodesignTool.moc"
