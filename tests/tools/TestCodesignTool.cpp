/*
 * Runs the signing tool as a child process on a scratch application bundle and judges it by exit
 * status, standard error and the seal it writes. Before each test, and each row of a data-driven
 * one, init() makes a new scratch folder with a deeply sealed bundle; the test then alters files,
 * links or the seal and runs the tool again, and cleanup() checks that the folder is gone. The
 * tests expect status 0 for success, 1 for a refused bundle and 2 for wrong usage. Name escaping
 * and seal parsing are tested by calling BundleSeal directly.
 */
#include "BundleSeal.h"
#include "PropertyList.h"
#include "installer/BundleFixture.h"

#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn so that the child gets the same environment as the test.
extern char** environ;

using namespace BundleFixture;

namespace {

// The outcome of one run: the exit status, or -1 when the child did not exit by itself, for
// instance when a signal ended it, and all it wrote to standard error, decoded as UTF-8.
struct Run {
    int status;
    QString errors;
};

// Runs the tool with arguments given as bytes, which need not be UTF-8, as a shell would pass them.
Run codesign(const QList<QByteArray>& arguments) {
    // The pointers are borrowed from the byte arrays, which must therefore live until the spawn
    // has returned. The casts only satisfy the signature of posix_spawn, which does not write to
    // the strings.
    std::vector<char*> argv{const_cast<char*>(CODESIGN_TOOL)};
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    int errors[2];
    // With O_CLOEXEC both ends of the pipe vanish from the child when it executes the tool. The
    // duplicate made on descriptor 2 does not inherit the flag, so standard error is the child's
    // one way into the pipe.
    if (::pipe2(errors, O_CLOEXEC) != 0)
        qFatal("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, CODESIGN_TOOL, &actions, nullptr, argv.data(), environ);
    // Closing the parent's write end has to come before reading: readAll() stops at end of file,
    // which is not reached while any writer, this process included, still holds the pipe open.
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    // posix_spawn returns the error number itself rather than -1, so anything but zero means that
    // no child was started.
    if (spawned != 0)
        qFatal("cannot start %s", CODESIGN_TOOL);
    QFile output;
    output.open(errors[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    // Read to the end before waiting. A child with more to say than the pipe can hold would block
    // on its write, and waiting for it first would then never end.
    const QByteArray text = output.readAll();
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(text)};
}

// For arguments that are valid text; names with other bytes must use the overload above, as a
// QString cannot carry them unchanged.
Run codesign(const QStringList& arguments) {
    QList<QByteArray> bytes;
    for (const QString& argument : arguments)
        bytes.append(argument.toUtf8());
    return codesign(bytes);
}

// The given options replace the default instead of adding to it, so a caller that wants a deep
// signature with --force must list both. The bundle goes last, after the options.
Run sign(const QByteArray& bundle, const QList<QByteArray>& options = {"--deep"}) {
    return codesign(QList<QByteArray>{"--sign", "-"} + options + QList<QByteArray>{bundle});
}

Run sign(const QString& bundle, const QStringList& options = {QStringLiteral("--deep")}) {
    QList<QByteArray> bytes;
    for (const QString& option : options)
        bytes.append(option.toUtf8());
    return sign(bundle.toUtf8(), bytes);
}

// With `deep` false the seals of nested bundles are not consulted, which
// brokenNestedBundleFailsOnlyDeepVerification relies on.
Run verify(const QByteArray& bundle, bool deep = true) {
    QList<QByteArray> arguments{"--verify"};
    if (deep)
        arguments << "--deep";
    return codesign(arguments << "--strict" << bundle);
}

Run verify(const QString& bundle, bool deep = true) {
    return verify(bundle.toUtf8(), deep);
}

// The SHA-256 of each segment of `bytes` in turn, as the seal records a file.
QByteArray segmentDigests(const QByteArray& bytes) {
    QByteArray digests;
    // The test for offset 0 lets empty input through once, so an empty file has one digest, that
    // of no bytes. A file of exactly one segment also has one, 32 bytes in all; a byte more makes
    // it two, 64 bytes.
    for (qsizetype offset = 0; offset == 0 || offset < bytes.size(); offset += BundleSeal::segmentBytes)
        digests += QCryptographicHash::hash(bytes.mid(offset, BundleSeal::segmentBytes), QCryptographicHash::Sha256);
    return digests;
}

// A seal that cannot be opened ends the whole test program, since the comparisons after it would
// mean nothing.
QVariantMap readSealFile(const QString& path) {
    QFile seal(path);
    if (!seal.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return PropertyList::fromData(seal.readAll()).toMap();
}

// Truncation matters when the new seal is shorter than the old one: leftover bytes after the
// property list would make a different fixture from the one intended.
void writeSealFile(const QString& path, const QVariantMap& seal) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(PropertyList::toXml(seal)) < 0)
        qFatal("cannot write %s", qPrintable(path));
}

// A scratch folder removed by its bytes: Qt's own removal cannot name entries whose names are not UTF-8.
class ScratchDirectory {
public:
    ScratchDirectory() { QVERIFY(directory.isValid()); }
    ~ScratchDirectory() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do. A failed removal still comes to light, because cleanup() checks that the path no
        // longer exists. The QTemporaryDir member is destroyed after this body and then finds its
        // folder already gone.
        std::error_code error;
        std::filesystem::remove_all(QFile::encodeName(directory.path()).toStdString(), error);
    }
    QString path() const { return directory.path(); }
    QString filePath(const QString& name) const { return directory.filePath(name); }

private:
    QTemporaryDir directory;
};

// A file whose name is given as the file system's bytes, which need not be UTF-8.
void writeNamed(const QByteArray& path, const QByteArray& bytes) {
    // Mode "wb" empties an existing file, so a second call with the same name replaces its
    // contents. The tests use this to change a file and to restore it.
    std::FILE* file = std::fopen(path.constData(), "wb");
    if (!file || std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) != size_t(bytes.size()))
        qFatal("cannot write fixture %s", path.constData());
    std::fclose(file);
}

} // namespace

// The slots share the scratch folder and the path of the bundle in it. Both are renewed around
// each test, so a test may damage the bundle as it likes and must not count on anything another
// test did.
class TestCodesignTool : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchDirectory> directory;
    // Path of the application inside the scratch folder, set by makeSealedBundle(). It is not
    // updated when a test moves the bundle, as pathsAreBytes does.
    QString bundle;

    QString item(const QString& relative) const { return bundle + u'/' + relative; }

    // An application with a symbolic link and a nested framework, sealed deeply.
    void makeSealedBundle() {
        bundle = make(directory->filePath(QStringLiteral("Quor Vessa.app")));
        // A relative target is resolved from the folder of the link, here Contents/MacOS, so this
        // one reaches Contents/Resources/Artwork.bin and stays inside the bundle.
        QVERIFY(QFile::link(QStringLiteral("../Resources/Artwork.bin"), item(QStringLiteral("Contents/MacOS/art"))));
        writeFile(item(QStringLiteral("Contents/Frameworks/Engine.framework/Resources/engine.dat")), "engine");
        writeFile(item(QStringLiteral("Contents/Frameworks/Engine.framework/Engine")), thinHeader(cpuARM64), true);
        // All contents must be in place before this call, because anything added later counts as
        // unsealed. No --force is needed, as the new bundle has no seal yet.
        const Run sealed = sign(bundle);
        QCOMPARE(sealed.status, 0);
        QCOMPARE(sealed.errors, QString());
    }

private slots:
    // Qt Test does not run the test function if a check fails in here, so the tests can assume a
    // correctly sealed bundle. The folder has to exist before the bundle is built in it.
    void init() {
        directory = std::make_unique<ScratchDirectory>();
        makeSealedBundle();
    }
    // Every test leaves nothing behind, names that are not UTF-8 included.
    void cleanup() {
        // The path is copied first, because reset() destroys the object that knows it.
        const QString path = directory->path();
        directory.reset();
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    }

    void sealRecordsEveryFileAndLink() {
        const QVariantMap seal = readSealFile(item(QStringLiteral("Contents/_CodeSignature/CodeResources")));
        QCOMPARE(seal.value(QStringLiteral("segmentSize")), QVariant(qint64(1024 * 1024)));
        const QVariantMap files = seal.value(QStringLiteral("files2")).toMap();
        // The keys of a QMap come out sorted by code unit, which is why "QuorVessa" stands before
        // "art" and "_CodeSignature" after "Resources". The list has the framework's seal as an
        // ordinary file but not the application's own seal, which could not hold its own digest.
        QCOMPARE(files.keys(), QStringList({
                                   QStringLiteral("Contents/Frameworks/Engine.framework/Engine"),
                                   QStringLiteral("Contents/Frameworks/Engine.framework/Resources/engine.dat"),
                                   QStringLiteral("Contents/Frameworks/Engine.framework/_CodeSignature/CodeResources"),
                                   QStringLiteral("Contents/Info.plist"),
                                   QStringLiteral("Contents/MacOS/QuorVessa"),
                                   QStringLiteral("Contents/MacOS/art"),
                                   QStringLiteral("Contents/Resources/Artwork.bin"),
                               }));
        // The whole map is compared, so an additional key would fail too. The 300 bytes fit in one
        // segment, and the digest of that segment is then simply the digest of the file.
        QCOMPARE(files.value(QStringLiteral("Contents/Resources/Artwork.bin")).toMap(),
                 QVariantMap({{QStringLiteral("size"), qint64(300)},
                              {QStringLiteral("segments"),
                               QCryptographicHash::hash(QByteArray(300, 'a'), QCryptographicHash::Sha256)}}));
        // A link is recorded by the text of its target, not by the contents it leads to.
        QCOMPARE(files.value(QStringLiteral("Contents/MacOS/art")).toMap().value(QStringLiteral("symlink")),
                 QVariant(QStringLiteral("../Resources/Artwork.bin")));
    }

    // Files and their segments are hashed side by side; each entry must still hold its own file's digests, each
    // segment's in its place.
    void sealHoldsEachFilesOwnDigests() {
        QMap<QString, QByteArray> contents;
        for (int i = 0; i < 64; ++i) {
            const QString name = QStringLiteral("Contents/Resources/part%1.bin").arg(i);
            // Sizes run from 300000 to about 2.1 million bytes, hence one to three segments: i = 3
            // gives 1200003 bytes in two, i = 6 gives 2100006 in three. The letters repeat after
            // 26 files, but adding i keeps every size different, so no two files share their
            // digests.
            QByteArray bytes((i % 7 + 1) * 300'000 + i, char('a' + i % 26));
            // Every 100000th byte receives its own index. Without these marks the full segments of
            // one file would be equal, and digests stored in the wrong order would go unnoticed.
            for (qsizetype at = 0; at < bytes.size(); at += 100'000)
                bytes[at] = char(at / 100'000);
            contents.insert(name, bytes);
            writeFile(item(name), bytes);
        }
        // Even an empty file must have a digest, which segmentDigests() supplies by its first
        // pass.
        contents.insert(QStringLiteral("Contents/Resources/empty"), QByteArray());
        writeFile(item(QStringLiteral("Contents/Resources/empty")), QByteArray());
        // The bundle is already sealed by init(), so --force is needed. The framework has not
        // changed, so its seal can stay and --deep is left out.
        QCOMPARE(sign(bundle, {QStringLiteral("--force")}).status, 0);
        const QVariantMap files = readSealFile(item(QStringLiteral("Contents/_CodeSignature/CodeResources")))
                                      .value(QStringLiteral("files2"))
                                      .toMap();
        for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) {
            const QVariantMap entry = files.value(it.key()).toMap();
            QCOMPARE(entry.value(QStringLiteral("size")), QVariant(qint64(it.value().size())));
            QCOMPARE(entry.value(QStringLiteral("segments")), QVariant(segmentDigests(it.value())));
        }
        QCOMPARE(verify(bundle).status, 0);
    }

    void sealedBundleVerifiesWithoutChangingIt() {
        // The snapshot is taken of the scratch folder, not of the bundle alone, to notice
        // something left beside the bundle as well.
        const QStringList before = snapshot(directory->path());
        const Run result = verify(bundle);
        QCOMPARE(result.status, 0);
        QCOMPARE(result.errors, QString());
        QCOMPARE(snapshot(directory->path()), before);
    }

    // "tampering" selects the branch that damages the bundle, and "named" is text that the error
    // must contain: the path at fault, or the complaint when the seal itself is at fault.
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
        // Only the file's name is asked for, so the check holds whether the message counts the
        // path from the application or from the framework.
        QTest::newRow("nested bundle changed") << "nested bundle changed"
                                               << "engine.dat";
        QTest::newRow("seal removed") << "seal removed"
                                      << "not signed";
        QTest::newRow("seal is no property list") << "seal is no property list"
                                                  << "seal is invalid";
        QTest::newRow("seal is a link to a true seal") << "seal is a link"
                                                       << "seal is invalid";
        QTest::newRow("seal is a FIFO") << "seal is a FIFO"
                                        << "seal is invalid";
        QTest::newRow("file beside the seal") << "file beside the seal"
                                              << "Contents/_CodeSignature/extra";
        QTest::newRow("application beside the seal") << "application beside the seal"
                                                     << "Contents/_CodeSignature/Other.app";
        // The expected text is the escaped form of the added name: its byte FF is shown as %FF and
        // not as a replacement character.
        QTest::newRow("unsealed name beside its lossy reading") << "unsealed name beside its lossy reading"
                                                                << "Contents/Resources/a%FF";
        QTest::newRow("unsealed name beside its escaped text") << "unsealed name beside its escaped text"
                                                               << "Contents/Resources/b%FF";
    }
    void tamperingFailsVerification() {
        QFETCH(QString, tampering);
        QFETCH(QString, named);
        if (tampering == u"changed byte") {
            // The length stays at 300 bytes, so the size cannot give the change away and the
            // digest has to.
            writeFile(item(QStringLiteral("Contents/Resources/Artwork.bin")), QByteArray(299, 'a') + 'b');
        } else if (tampering == u"added file") {
            writeFile(item(QStringLiteral("Contents/Resources/extra.txt")), "extra");
        } else if (tampering == u"removed file") {
            QVERIFY(QFile::remove(item(QStringLiteral("Contents/Info.plist"))));
        } else if (tampering == u"retargeted link") {
            // The result needs no check here: QFile::link() fails if the name is still taken, and
            // the next line verifies that.
            QFile::remove(item(QStringLiteral("Contents/MacOS/art")));
            // The new target exists and lies inside the bundle, so the link is at fault only for
            // differing from the sealed target.
            QVERIFY(QFile::link(QStringLiteral("../Info.plist"), item(QStringLiteral("Contents/MacOS/art"))));
        } else if (tampering == u"link replaced by its file") {
            // The link has to go first, or the write could pass through it to Artwork.bin. The
            // file put in its place holds the same 300 bytes as the target, so nothing but the
            // kind of the entry has changed.
            QFile::remove(item(QStringLiteral("Contents/MacOS/art")));
            writeFile(item(QStringLiteral("Contents/MacOS/art")), QByteArray(300, 'a'));
        } else if (tampering == u"nested bundle changed") {
            writeFile(item(QStringLiteral("Contents/Frameworks/Engine.framework/Resources/engine.dat")), "ENGINE");
        } else if (tampering == u"seal removed") {
            QVERIFY(QFile::remove(item(QStringLiteral("Contents/_CodeSignature/CodeResources"))));
        } else if (tampering == u"seal is no property list") {
            writeFile(item(QStringLiteral("Contents/_CodeSignature/CodeResources")), "files2 = everything");
        } else if (tampering == u"seal is a link") {
            const QString seal = item(QStringLiteral("Contents/_CodeSignature/CodeResources"));
            // The seal remains correct in content and is merely reached through a link, so the
            // refusal must come from what kind of file it is.
            QVERIFY(QFile::rename(seal, directory->filePath(QStringLiteral("CodeResources"))));
            QVERIFY(QFile::link(directory->filePath(QStringLiteral("CodeResources")), seal));
        } else if (tampering == u"seal is a FIFO") {
            // Opening a FIFO for reading normally waits for a writer, and none ever comes. A tool
            // that opened it that way would hang here instead of reporting an invalid seal.
            const QByteArray seal = QFile::encodeName(item(QStringLiteral("Contents/_CodeSignature/CodeResources")));
            QCOMPARE(::unlink(seal), 0);
            QCOMPARE(::mkfifo(seal, 0644), 0);
        } else if (tampering == u"file beside the seal") {
            writeFile(item(QStringLiteral("Contents/_CodeSignature/extra")), "extra");
        } else if (tampering == u"application beside the seal") {
            make(item(QStringLiteral("Contents/_CodeSignature/Other.app")));
            // The added application has a valid seal of its own, so it can fail only for lying in
            // a place where nothing but the seal belongs.
            QCOMPARE(sign(item(QStringLiteral("Contents/_CodeSignature/Other.app"))).status, 0);
        } else if (tampering.startsWith(u"unsealed name beside")) {
            // The sealed name is valid text; the added one differs from it in its bytes alone.
            const bool lossy = tampering.endsWith(u"lossy reading");
            const QByteArray resources = QFile::encodeName(item(QStringLiteral("Contents/Resources/")));
            // The bytes EF BF BD are U+FFFD, the character a lossy decoder puts in place of an
            // invalid byte such as FF. "b%FF" is the literal text that an escaped b and FF would
            // look like. If sealed names did not keep these apart, the file added after signing
            // would pass for the sealed one.
            writeNamed(resources + (lossy ? "a\xEF\xBF\xBD" : "b%FF"), "sealed");
            QCOMPARE(sign(bundle, {QStringLiteral("--force"), QStringLiteral("--deep")}).status, 0);
            writeNamed(resources + (lossy ? "a\xFF" : "b\xFF"), "sealed");
        }
        const Run result = verify(bundle);
        QCOMPARE(result.status, 1);
        // One line break means one complaint: a single change must not be reported several times
        // or along with others.
        QCOMPARE(result.errors.count(u'\n'), 1);
        QVERIFY2(result.errors.contains(named), qPrintable(result.errors));
    }

    // The seal is read whole up to its cap, whitespace included, and refused a byte beyond it.
    void sealIsReadUpToItsCap_data() {
        // "bytes" is the length of the whole seal file after padding, not the number of spaces
        // added.
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<int>("status");
        QTest::newRow("at the cap") << qsizetype(64 * 1024 * 1024) << 0;
        QTest::newRow("a byte beyond") << qsizetype(64 * 1024 * 1024 + 1) << 1;
    }
    void sealIsReadUpToItsCap() {
        QFETCH(qsizetype, bytes);
        QFETCH(int, status);
        QFile seal(item(QStringLiteral("Contents/_CodeSignature/CodeResources")));
        QVERIFY(seal.open(QIODevice::ReadWrite));
        QByteArray padded = seal.readAll();
        // Spaces before the last closing tag leave the XML well formed with the same values, so
        // length is the only thing that changes. Their number is the wanted length less the
        // present one, which makes the file exactly `bytes` long.
        padded.insert(padded.lastIndexOf("</plist>"), QByteArray(bytes - padded.size(), ' '));
        // Reading left the position at the end, and writing there would append a second document.
        // The padded seal is longer than the old one, so it covers all of it without truncation.
        QVERIFY(seal.seek(0));
        QCOMPARE(seal.write(padded), bytes);
        seal.close();
        const Run result = verify(bundle);
        QCOMPARE(result.status, status);
        if (status != 0)
            QVERIFY2(result.errors.contains(u"seal is invalid"), qPrintable(result.errors));
    }

    void sealsNamesByTheirBytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("Latin-1") << QByteArray("caf\xE9");
        // The literal is split because a hexadecimal escape takes in every hex digit after it:
        // "\x80b" would be read as one escape, not as the byte 80 followed by the letter b.
        QTest::newRow("lone continuation byte") << QByteArray("a\x80"
                                                              "b");
        // C0 AF is a two-byte spelling of the slash that UTF-8 forbids. Decoded leniently, it
        // would turn one file name into a path of two parts.
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF"
                                                      "b");
        QTest::newRow("surrogate") << QByteArray("a\xED\xA0\x80");
        // These four bytes would encode U+110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("a\xF4\x90\x80\x80");
        QTest::newRow("control character") << QByteArray("line\nbreak");
        QTest::newRow("percent sign") << QByteArray("100%");
        QTest::newRow("Georgian") << QByteArray("ქართული");
    }
    void sealsNamesByTheirBytes() {
        QFETCH(QByteArray, name);
        const QByteArray resources = QFile::encodeName(item(QStringLiteral("Contents/Resources/")));
        writeNamed(resources + name, "named");
        // The same bytes are tested in three places: as a file name, in the name of a link and in
        // its target. The link leads to the file beside it, so the rule about links leaving the
        // bundle is kept.
        QCOMPARE(::symlink("../Resources/" + name, resources + "link-" + name), 0);
        QCOMPARE(sign(bundle, {QStringLiteral("--force"), QStringLiteral("--deep")}).status, 0);
        QCOMPARE(verify(bundle).status, 0);

        writeNamed(resources + name, "NAMED");
        const Run changed = verify(bundle);
        QCOMPARE(changed.status, 1);
        QVERIFY2(changed.errors.contains(u"file modified"), qPrintable(changed.errors));
        // Restoring the contents is enough to verify again, although the file has been rewritten
        // twice: the seal does not depend on modification times.
        writeNamed(resources + name, "named");
        QCOMPARE(verify(bundle).status, 0);

        // A target differing in one byte, which valid text would read alike.
        QCOMPARE(::unlink(resources + "link-" + name), 0);
        QCOMPARE(::symlink("../Resources/" + name + "\xFF", resources + "link-" + name), 0);
        // The altered target does not exist, yet the error must say that the link was retargeted,
        // so the comparison with the sealed text decides the message.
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
        // The percent sign is itself escaped, as %25. Otherwise this name would be sealed as a%FF,
        // the same text as the name with the invalid byte above.
        QTest::newRow("percent sign") << QByteArray("a%FF") << QStringLiteral("a%25FF");
        QTest::newRow("overlong") << QByteArray("\xC0\x80") << QStringLiteral("%C0%80");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QStringLiteral("%ED%A0%80");
        QTest::newRow("truncated sequence") << QByteArray("\xE1\x80") << QStringLiteral("%E1%80");
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << QStringLiteral("\U0001F600");
        // These bytes are valid UTF-8 and are escaped all the same, while the printable characters
        // in the rows above stay readable.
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
        // Without --deep only the application is sealed again, and the framework keeps the seal
        // made before the change.
        QCOMPARE(sign(bundle, {QStringLiteral("--force")}).status, 0);
        QCOMPARE(verify(bundle, false).status, 0);
        const Run deep = verify(bundle);
        QCOMPARE(deep.status, 1);
        QVERIFY2(deep.errors.contains(QStringLiteral("Engine.framework")), qPrintable(deep.errors));
    }

    // Signing refuses what verifying refuses, a nested bundle's own rule included.
    void linksLeavingTheBundleFail_data() {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");
        const QString macOS = QStringLiteral("Contents/MacOS/escape");
        QTest::newRow("absolute path") << "" << macOS << "/etc/hostname";
        // From Contents/MacOS three steps up lead through Contents and the bundle to the scratch
        // folder, where outside.txt really exists. The link is thus refused for where it leads,
        // not for leading nowhere.
        QTest::newRow("up and out") << "" << macOS << "../../../outside.txt";
        // "up" is the bundle itself, so "up/.." is its parent, although the text stays inside.
        QTest::newRow("through another link") << "" << macOS << "up/..";
        // The target would lie inside the bundle, but it does not exist.
        QTest::newRow("dangling") << "" << macOS << "../Resources/absent.bin";
        // Inside the application, but outside the framework that seals it.
        QTest::newRow("out of a nested framework") << "Contents/Frameworks/Engine.framework"
                                                   << "Contents/Frameworks/Engine.framework/Resources/escape"
                                                   << "../../../Resources/Artwork.bin";
    }
    void linksLeavingTheBundleFail() {
        QFETCH(QString, owner);
        QFETCH(QString, link);
        QFETCH(QString, target);
        writeFile(directory->filePath(QStringLiteral("outside.txt")), "outside");
        // This link leads from Contents/MacOS to the bundle itself, which is still inside, so it
        // is accepted in every row. Only the link named "escape" may cause a failure.
        QVERIFY(QFile::link(QStringLiteral("../.."), item(QStringLiteral("Contents/MacOS/up"))));
        QVERIFY(QFile::link(target, item(link)));
        const Run signing = sign(bundle, {QStringLiteral("--force"), QStringLiteral("--deep")});
        QCOMPARE(signing.status, 1);
        QCOMPARE(signing.errors.count(u'\n'), 1);
        QVERIFY2(signing.errors.contains(QStringLiteral("invalid destination for symbolic link")) &&
                     signing.errors.contains(QStringLiteral("escape")),
                 qPrintable(signing.errors));

        // A seal that records the link, as a tool without the rule would write it.
        QVERIFY(QFile::remove(item(link)));
        // With the link out of the way signing succeeds, which gives a valid seal to edit. The
        // link is then put back by hand.
        QCOMPARE(sign(bundle, {QStringLiteral("--force"), QStringLiteral("--deep")}).status, 0);
        QVERIFY(QFile::link(target, item(link)));
        // Verification starts from the bundle that owns the link. Editing the framework's seal
        // also breaks the application's record of that seal, so verifying the application could
        // fail for that reason instead of the link.
        const QString root = owner.isEmpty() ? bundle : item(owner);
        const QString sealPath = owner.isEmpty() ? item(QStringLiteral("Contents/_CodeSignature/CodeResources"))
                                                 : item(owner + QStringLiteral("/_CodeSignature/CodeResources"));
        QVariantMap seal = readSealFile(sealPath);
        QVariantMap files = seal.value(QStringLiteral("files2")).toMap();
        // Names in a seal count from the bundle it belongs to: the framework's entry is
        // "Resources/escape", the application's "Contents/MacOS/escape". Without the entry the
        // link would be an unsealed addition and not reach the rule under test.
        files.insert(QDir(root).relativeFilePath(item(link)), QVariantMap{{QStringLiteral("symlink"), target}});
        seal.insert(QStringLiteral("files2"), files);
        writeSealFile(sealPath, seal);
        const Run verifying = verify(root);
        QCOMPARE(verifying.status, 1);
        QVERIFY2(verifying.errors.contains(QStringLiteral("invalid destination for symbolic link")) &&
                     verifying.errors.contains(QStringLiteral("escape")),
                 qPrintable(verifying.errors));
    }

    // Every segment of a large file is sealed: a change in any of them, or of the file's length across a segment
    // boundary, fails; so does a seal whose digests do not cover the file in whole segments.
    void everySegmentIsChecked_data() {
        // A row damages either a file or the seal's entry for Large.bin, never both. "named" is
        // the path when file and seal disagree, and the complaint about the seal when its entry
        // contradicts itself.
        QTest::addColumn<QString>("tampering");
        QTest::addColumn<QString>("named");
        const QString large = QStringLiteral("Contents/Resources/Large.bin");
        const QString even = QStringLiteral("Contents/Resources/Even.bin");
        const QString invalid = QStringLiteral("the code seal is invalid");
        QTest::newRow("first segment") << "first segment" << large;
        QTest::newRow("middle segment") << "middle segment" << large;
        QTest::newRow("last partial segment") << "last partial segment" << large;
        QTest::newRow("segments exchanged") << "segments exchanged" << large;
        QTest::newRow("grown by a byte across a boundary") << "grown across a boundary" << even;
        QTest::newRow("shrunk by a byte across a boundary") << "shrunk across a boundary" << large;
        QTest::newRow("grown within the last segment") << "grown within the last segment" << large;
        QTest::newRow("seal's size and digests a byte short") << "seal a byte short" << large;
        QTest::newRow("a digest too few") << "a digest too few" << invalid;
        QTest::newRow("a digest too many") << "a digest too many" << invalid;
        QTest::newRow("a digest cut short") << "a digest cut short" << invalid;
    }
    void everySegmentIsChecked() {
        QFETCH(QString, tampering);
        QFETCH(QString, named);
        constexpr qsizetype segment = BundleSeal::segmentBytes;
        // Three segments, the last of one byte, each holding other bytes; and a file of exactly one segment.
        QByteArray largeBytes = QByteArray(segment, 'x') + QByteArray(segment, 'y') + "z";
        writeFile(item(QStringLiteral("Contents/Resources/Large.bin")), largeBytes);
        writeFile(item(QStringLiteral("Contents/Resources/Even.bin")), QByteArray(segment, 'e'));
        QCOMPARE(sign(bundle, {QStringLiteral("--force"), QStringLiteral("--deep")}).status, 0);
        // Proves that the undamaged bundle verifies, so a later failure can come only from the
        // change made below.
        QCOMPARE(verify(bundle).status, 0);

        const QString sealPath = item(QStringLiteral("Contents/_CodeSignature/CodeResources"));
        QVariantMap seal = readSealFile(sealPath);
        QVariantMap files = seal.value(QStringLiteral("files2")).toMap();
        QVariantMap entry = files.value(QStringLiteral("Contents/Resources/Large.bin")).toMap();
        QByteArray digests = entry.value(QStringLiteral("segments")).toByteArray();
        // Large.bin is two segments and a byte long, so it has three digests of 32 bytes, 96 bytes
        // in all. The cuts below depend on this layout.
        QCOMPARE(digests.size(), 3 * 32);
        if (tampering == u"first segment")
            largeBytes[0] = 'X';
        else if (tampering == u"middle segment")
            largeBytes[segment + 17] = 'Y';
        else if (tampering == u"last partial segment")
            largeBytes[2 * segment] = 'Z';
        else if (tampering == u"segments exchanged")
            largeBytes = QByteArray(segment, 'y') + QByteArray(segment, 'x') + "z";
        else if (tampering == u"grown across a boundary")
            writeFile(item(QStringLiteral("Contents/Resources/Even.bin")), QByteArray(segment, 'e') + 'e');
        else if (tampering == u"shrunk across a boundary")
            largeBytes.chop(1);
        else if (tampering == u"grown within the last segment")
            largeBytes += 'z';
        else if (tampering == u"seal a byte short") {
            // The seal agrees with itself, on a file one byte shorter.
            entry.insert(QStringLiteral("size"), qint64(2 * segment));
            // Two digests fit the recorded size of two segments, so the entry is consistent and
            // can be refused only against the real length of the file. The next branch cuts the
            // digests alike but leaves the size, and there the entry contradicts itself.
            entry.insert(QStringLiteral("segments"), digests.left(2 * 32));
        } else if (tampering == u"a digest too few")
            entry.insert(QStringLiteral("segments"), digests.left(2 * 32));
        else if (tampering == u"a digest too many")
            entry.insert(QStringLiteral("segments"), digests + digests.right(32));
        else if (tampering == u"a digest cut short")
            entry.insert(QStringLiteral("segments"), digests.chopped(1));
        // File and seal are written back in every row, changed or not. Rewriting the application's
        // seal breaks no other record, since no seal lists it.
        writeFile(item(QStringLiteral("Contents/Resources/Large.bin")), largeBytes);
        files.insert(QStringLiteral("Contents/Resources/Large.bin"), entry);
        seal.insert(QStringLiteral("files2"), files);
        writeSealFile(sealPath, seal);

        const Run result = verify(bundle);
        QCOMPARE(result.status, 1);
        QCOMPARE(result.errors.count(u'\n'), 1);
        QVERIFY2(result.errors.contains(named), qPrintable(result.errors));
    }

    // Outside input: only a seal whose every entry is whole and consistent is read.
    void parseSealReadsOnlyWholeEntries_data() {
        QTest::addColumn<QVariant>("segmentSize"); // invalid: the key is left out
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<bool>("accepted");
        const QVariant segment = qint64(BundleSeal::segmentBytes);
        // Any 32 bytes will do, the length of a SHA-256, because parsing has no file to compare
        // them with.
        const QByteArray digest(32, '\x5a');
        // The values are taken as variants so that rows can supply the wrong type, such as text
        // for a size.
        const auto file = [](const QVariant& size, const QVariant& digests) {
            return QVariantMap{{QStringLiteral("size"), size}, {QStringLiteral("segments"), digests}};
        };
        QTest::newRow("one segment") << segment << file(qint64(300), digest) << true;
        QTest::newRow("empty file") << segment << file(qint64(0), digest) << true;
        QTest::newRow("exactly two segments")
            << segment << file(qint64(2 * BundleSeal::segmentBytes), digest + digest) << true;
        // The extra byte begins a third segment, which two digests do not cover.
        QTest::newRow("a byte past two segments")
            << segment << file(qint64(2 * BundleSeal::segmentBytes + 1), digest + digest) << false;
        QTest::newRow("empty file without digest") << segment << file(qint64(0), QByteArray()) << false;
        // One digest cannot cover this size. Rounding up to whole segments by adding to the size
        // first would overflow a signed 64-bit integer, so the count must be found without that.
        QTest::newRow("largest size") << segment << file(std::numeric_limits<qint64>::max(), digest) << false;
        QTest::newRow("negative size") << segment << file(qint64(-1), digest) << false;
        QTest::newRow("size as text") << segment << file(QStringLiteral("300"), digest) << false;
        QTest::newRow("digests as text") << segment << file(qint64(300), QString::fromLatin1(digest)) << false;
        // 33 bytes are not a whole number of digests. Being zeros, they also have to be counted by
        // length and not as a string that ends at the first NUL.
        QTest::newRow("NUL inside the digests") << segment << file(qint64(300), QByteArray(33, '\0')) << false;
        QTest::newRow("other segment size") << QVariant(qint64(4096)) << file(qint64(300), digest) << false;
        QTest::newRow("segment size as text")
            << QVariant(QStringLiteral("1048576")) << file(qint64(300), digest) << false;
        QTest::newRow("whole-file digest in a seal of segments")
            << segment << QVariantMap{{QStringLiteral("hash2"), digest}} << false;
        QTest::newRow("extra key") << segment
                                   << QVariantMap{{QStringLiteral("size"), qint64(300)},
                                                  {QStringLiteral("segments"), digest},
                                                  {QStringLiteral("hash2"), digest}}
                                   << false;
        // A missing segment size marks the older kind of seal, whose entries hold one digest in
        // "hash2". The rows around this one check that the two kinds of entry cannot be exchanged
        // or mixed.
        QTest::newRow("whole-file seal") << QVariant() << QVariantMap{{QStringLiteral("hash2"), digest}} << true;
        QTest::newRow("segments in a whole-file seal") << QVariant() << file(qint64(300), digest) << false;
        QTest::newRow("whole-file digest cut short")
            << QVariant() << QVariantMap{{QStringLiteral("hash2"), digest.chopped(1)}} << false;
    }
    void parseSealReadsOnlyWholeEntries() {
        QFETCH(QVariant, segmentSize);
        QFETCH(QVariantMap, entry);
        QFETCH(bool, accepted);
        QVariantMap seal{{QStringLiteral("files2"), QVariantMap{{QStringLiteral("Contents/a%00b"), entry}}}};
        if (segmentSize.isValid())
            seal.insert(QStringLiteral("segmentSize"), segmentSize);
        // The XML and the binary form of a property list carry the types of values differently,
        // and a seal must be judged alike in both.
        for (const QByteArray& bytes : {PropertyList::toXml(seal), PropertyList::toBinary(seal)}) {
            const std::optional<BundleSeal::Seal> parsed = BundleSeal::parseSeal(bytes);
            QCOMPARE(parsed.has_value(), accepted);
            if (accepted) {
                QCOMPARE(parsed->entries.size(), std::size_t(1));
                // Either kind of entry ends up in the same `digests` field, so the expected bytes
                // are taken from whichever key the row uses.
                const QVariant digests = entry.value(
                    entry.contains(QStringLiteral("hash2")) ? QStringLiteral("hash2") : QStringLiteral("segments"));
                QCOMPARE(parsed->entries.begin()->second.file->digests, digests.toByteArray());
            }
        }
    }

    // A seal written before segments, with one digest of each whole file, still verifies, and still holds.
    void wholeFileSealStillVerifies_data() {
        QTest::addColumn<QString>("tampering");
        QTest::newRow("untouched") << "";
        QTest::newRow("changed byte") << "changed byte";
        QTest::newRow("grown by a byte") << "grown by a byte";
        QTest::newRow("nested bundle changed") << "nested bundle changed";
        // The file is one byte longer than a segment, so checking only the first segment's length
        // would miss this change.
        QTest::newRow("last byte of a large file") << "last byte of a large file";
    }
    void wholeFileSealStillVerifies() {
        QFETCH(QString, tampering);
        // A file longer than a segment, whose one digest covers it whole.
        QByteArray large(BundleSeal::segmentBytes + 1, 'x');
        writeFile(item(QStringLiteral("Contents/Resources/Large.bin")), large);
        QCOMPARE(sign(bundle, {QStringLiteral("--force"), QStringLiteral("--deep")}).status, 0);
        // As the tool wrote it before: the framework's seal first, since the application's seals it.
        for (const QString& root : {item(QStringLiteral("Contents/Frameworks/Engine.framework")), bundle}) {
            // The application keeps its seal under Contents, while the framework, which has no
            // such folder, keeps it directly in its root.
            const QString sealPath = QDir(root).filePath(QFileInfo::exists(root + QStringLiteral("/Contents"))
                                                             ? QStringLiteral("Contents/_CodeSignature/CodeResources")
                                                             : QStringLiteral("_CodeSignature/CodeResources"));
            QVariantMap files = readSealFile(sealPath).value(QStringLiteral("files2")).toMap();
            // Entries without segments are links and stay as they are. The keys can serve as paths
            // because no name in this bundle needs escaping. Assigning to a value does not disturb
            // the iteration, as no key is added or removed.
            for (auto it = files.begin(); it != files.end(); ++it) {
                if (!it.value().toMap().contains(QStringLiteral("segments")))
                    continue;
                QFile file(QDir(root).filePath(it.key()));
                QVERIFY(file.open(QIODevice::ReadOnly));
                it.value() = QVariantMap{
                    {QStringLiteral("hash2"), QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)}};
            }
            // Only "files2" is written back. Dropping the segment size is what makes this a seal
            // of whole-file digests.
            writeSealFile(sealPath, QVariantMap{{QStringLiteral("files2"), files}});
        }
        if (tampering == u"changed byte")
            writeFile(item(QStringLiteral("Contents/Resources/Artwork.bin")), QByteArray(299, 'a') + 'b');
        else if (tampering == u"grown by a byte")
            writeFile(item(QStringLiteral("Contents/Resources/Artwork.bin")), QByteArray(301, 'a'));
        else if (tampering == u"nested bundle changed")
            writeFile(item(QStringLiteral("Contents/Frameworks/Engine.framework/Resources/engine.dat")), "ENGINE");
        else if (tampering == u"last byte of a large file")
            writeFile(item(QStringLiteral("Contents/Resources/Large.bin")), large.chopped(1) + 'y');
        const Run result = verify(bundle);
        QCOMPARE(result.status, tampering.isEmpty() ? 0 : 1);
        // Entries of this kind record no size, so even a file grown by a byte has to be noticed by
        // its digest.
        if (!tampering.isEmpty())
            QVERIFY2(result.errors.contains(u"file modified"), qPrintable(result.errors));
    }

    // Paths are the file system's bytes from the command line to the seal, in folders above the bundle too.
    void pathsAreBytes_data() {
        QTest::addColumn<bool>("nested");
        QTest::newRow("folder above the bundle") << false;
        QTest::newRow("nested framework") << true;
    }
    void pathsAreBytes() {
        QFETCH(bool, nested);
        const QByteArray scratch = QFile::encodeName(directory->path());
        QByteArray app = QFile::encodeName(bundle);
        QByteArray framework = app + "/Contents/Frameworks/Engine.framework";
        // In one case the invalid byte is in the framework's name, inside the sealed paths; in the
        // other it is in a folder above the bundle, which the tool meets only in the path it is
        // given.
        if (nested) {
            QCOMPARE(::rename(framework, app + "/Contents/Frameworks/Engine\xFF.framework"), 0);
            framework = app + "/Contents/Frameworks/Engine\xFF.framework";
        } else {
            QCOMPARE(::mkdir(scratch + "/caf\xE9", 0755), 0);
            QCOMPARE(::rename(app, scratch + "/caf\xE9/Quor Vessa.app"), 0);
            // From here on `app` and `framework` hold the paths after the move, and `bundle` no
            // longer exists.
            app = scratch + "/caf\xE9/Quor Vessa.app";
            framework = app + "/Contents/Frameworks/Engine.framework";
        }
        // The seal made by init() moved along with the bundle, so --force is needed. In the nested
        // case the application's entries for the framework must also be renewed under its new
        // name.
        const Run sealed = sign(app, {"--force", "--deep"});
        QCOMPARE(sealed.status, 0);
        QCOMPARE(sealed.errors, QString());
        QCOMPARE(verify(app).status, 0);

        writeNamed(framework + "/Resources/engine.dat", "ENGINE");
        const Run changed = verify(app);
        QCOMPARE(changed.status, 1);
        // The message is compared in two pieces because the byte FF cannot be matched literally in
        // decoded text.
        QVERIFY2(changed.errors.contains(u"Engine") && changed.errors.contains(u"file modified"),
                 qPrintable(changed.errors));
    }

    void refusesWhatIsNoBundle() {
        const QString link = directory->filePath(QStringLiteral("Link.app"));
        // The link leads to a correctly sealed bundle, so it is refused for being a link and not
        // for its contents.
        QVERIFY(QFile::link(bundle, link));
        QCOMPARE(verify(link).status, 1);
        // With a slash at the end the system follows the link before looking at it, so this
        // spelling has to be refused separately.
        QCOMPARE(verify(link + u'/').status, 1);
        QCOMPARE(sign(link).status, 1);
        QCOMPARE(verify(directory->filePath(QStringLiteral("Absent.app"))).status, 1);
    }

    void resealingNeedsForce() {
        // The empty list replaces the default options, so the call has neither --force nor --deep.
        QCOMPARE(sign(bundle, {}).status, 1);
        QCOMPARE(sign(bundle, {QStringLiteral("--force"), QStringLiteral("--deep")}).status, 0);
        QCOMPARE(verify(bundle).status, 0);
    }

    // Each row breaks the command line in one way. No X.app is created, so status 2 rather than 1
    // shows that the arguments are judged before the bundle is looked for.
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
