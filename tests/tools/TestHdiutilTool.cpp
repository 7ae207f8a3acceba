/*
 * Runs the tool named by HDIUTIL_TOOL as a child process and judges it from outside: by exit
 * status, by both output streams and by whether a mount point really sits on its own file system.
 * Before each test or data row a new temporary directory gets a sample bundle and an image created
 * from it by the tool. Tests then attach and detach that image inside the directory, noting mount
 * points and oddly named folders in shared lists as they go. Cleanup works through those lists,
 * unmounting first, since the directory can be deleted only when nothing is mounted in it.
 */
#include "PropertyList.h"
#include "installer/BundleFixture.h"

#include <QtTest>

#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace BundleFixture;

namespace {

// A process ended by a signal has status -1, which matches neither the 0 nor the 1 that the tests
// expect.
struct Run {
    int status;
    QByteArray output;
    QString errors;
};

Run hdiutil(const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(HDIUTIL_TOOL), arguments);
    // -1 lifts the default 30 second limit, so the exit code and both streams are read only once
    // the process has ended.
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            QString::fromUtf8(process.readAllStandardError())};
}

Run attach(const QString& image, const QString& mountPoint, bool asPropertyList = true) {
    QStringList arguments{QStringLiteral("attach"),
                          image,
                          QStringLiteral("-readonly"),
                          QStringLiteral("-nobrowse"),
                          QStringLiteral("-noautoopen"),
                          QStringLiteral("-mountpoint"),
                          mountPoint};
    if (asPropertyList)
        arguments << QStringLiteral("-plist");
    return hdiutil(arguments);
}

// Follows symbolic links, as stat does, and is empty when the path cannot be examined.
std::optional<dev_t> device(const QString& path) {
    struct stat attributes;
    if (::stat(QFile::encodeName(path).constData(), &attributes) != 0)
        return std::nullopt;
    return attributes.st_dev;
}

// A mounted volume has another device number than the directory that holds it. A path that cannot
// be examined counts as not separate. The parent is taken from the text of the path, so for
// "link/volume" it is "link", which stat then follows to the real folder.
bool isSeparateFileSystem(const QString& mountPoint) {
    const auto inside = device(mountPoint);
    return inside && inside != device(QFileInfo(mountPoint).path());
}

} // namespace

class TestHdiutilTool : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> directory;
    QString image;
    // Filled before anything is mounted, so that cleanup knows the place even if the test stops
    // halfway.
    QStringList mountPoints;
    QByteArrayList rawFolders; // removed in order, before the temporary directory

    QString path(const QString& relative) const { return directory->filePath(relative); }

    QString mountPoint(const QString& name) {
        const QString location = path(name);
        QDir().mkpath(location);
        mountPoints << location;
        return location;
    }

private slots:
    void init() {
        directory = std::make_unique<QTemporaryDir>();
        make(path(QStringLiteral("source/Quor Vessa.app")));
        image = path(QStringLiteral("installer.dmg"));
        // The errors are compared before the status because QCOMPARE leaves the function at the
        // first mismatch, and the tool's own message explains more than a number.
        const Run created =
            hdiutil({QStringLiteral("create"), QStringLiteral("-srcfolder"), path(QStringLiteral("source")), image});
        QCOMPARE(created.errors, QString());
        QCOMPARE(created.status, 0);
    }
    // The order matters: volumes are unmounted, then the raw folders beneath them are removed,
    // then the temporary directory goes. The lists are emptied because one test object serves all
    // the tests. The lazy unmount (-z) works even if a file on the volume is still in use.
    void cleanup() {
        // A failed test must not leave a volume mounted in the temporary directory.
        for (const QString& location : mountPoints)
            if (isSeparateFileSystem(location))
                QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-uz"), location});
        mountPoints.clear();
        // Names that are not UTF-8 have no QString form to remove them by.
        for (const QByteArray& folder : rawFolders)
            ::rmdir(folder.constData());
        rawFolders.clear();
        directory.reset();
    }

    void attachesReadOnlyAndDetaches_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asPropertyList");
        QTest::newRow("plain name") << QStringLiteral("volume") << true;
        // The mount table writes a space as \040 and a backslash as \134. The literal text \040x
        // in this name therefore appears there as \134040x, and must be decoded once to \040x, not
        // again to a space.
        QTest::newRow("space, tab, newline and backslash in the name") << QStringLiteral("vol ume\t\n\\040x") << true;
        // The mount table writes these three unescaped.
        QTest::newRow("carriage return, vertical tab and form feed, printed as a path")
            << QStringLiteral("vol\rume\v\f") << false;
        // In a mountinfo line " - " separates the optional fields from the file system type. The
        // spaces of this name are escaped there, so a reader has to split the line before it
        // decodes the fields.
        QTest::newRow("a name like a mount table field") << QStringLiteral(" - fuse.squashfuse x") << true;
    }
    void attachesReadOnlyAndDetaches() {
        QFETCH(QString, name);
        QFETCH(bool, asPropertyList);
        const QString volume = mountPoint(name);

        const Run attached = attach(image, volume, asPropertyList);
        QCOMPARE(attached.errors, QString());
        QCOMPARE(attached.status, 0);
        if (asPropertyList) {
            // A missing key yields an empty list, so the size is compared before first(), which
            // needs an element.
            const QVariantList entities =
                PropertyList::fromData(attached.output).toMap().value(QStringLiteral("system-entities")).toList();
            QCOMPARE(entities.size(), 1);
            QCOMPARE(entities.first().toMap().value(QStringLiteral("mount-point")).toString(), volume);
        } else {
            QCOMPARE(attached.output, QFile::encodeName(volume) + '\n');
        }

        QVERIFY(isSeparateFileSystem(volume));
        struct statvfs fileSystem;
        QCOMPARE(::statvfs(QFile::encodeName(volume).constData(), &fileSystem), 0);
        // Read-only is checked twice: as a flag of the mount, and below by trying to create a
        // file.
        QVERIFY(fileSystem.f_flag & ST_RDONLY);
        QCOMPARE(snapshot(volume + QStringLiteral("/Quor Vessa.app")).size(),
                 snapshot(path(QStringLiteral("source/Quor Vessa.app"))).size());
        QFile written(volume + QStringLiteral("/new"));
        QVERIFY(!written.open(QIODevice::WriteOnly));

        const Run detached = hdiutil({QStringLiteral("detach"), volume});
        QCOMPARE(detached.errors, QString());
        QCOMPARE(detached.status, 0);
        QVERIFY(!isSeparateFileSystem(volume));
        // With the volume gone the directory beneath shows through again, and nothing may have
        // been written into it.
        QVERIFY(QDir(volume).isEmpty());
    }

    void refusesMountPointsAPropertyListCannotName_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("carriage return") << QByteArray("vol\rume");
        QTest::newRow("vertical tab") << QByteArray("vol\vume");
        QTest::newRow("form feed") << QByteArray("vol\fume");
        // The hex escape ends at "u", which is no hex digit. A following letter from a to f would
        // be taken into the number.
        QTest::newRow("escape") << QByteArray("vol\x1bume");
        // The byte 0xff occurs in no valid UTF-8 text.
        QTest::newRow("not UTF-8") << QByteArray("vol\xffume");
    }
    void refusesMountPointsAPropertyListCannotName() {
        QFETCH(QByteArray, name);
        // The name is reached through a link, so that the tool itself resolves it to bytes no argument carries.
        const QByteArray folder = QFile::encodeName(directory->path()) + "/folder-" + name;
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        rawFolders << folder;
        QCOMPARE(::symlink(folder.constData(), QFile::encodeName(path(QStringLiteral("link"))).constData()), 0);
        QCOMPARE(::mkdir((folder + "/volume").constData(), 0700), 0);
        // rmdir removes only empty directories, so the inner one has to come first: the list is
        // now folder/volume, then folder.
        rawFolders.prepend(folder + "/volume");
        const QString volume = path(QStringLiteral("link/volume"));
        // Noted by hand, since the directory already exists. The path through the link is plain
        // text and can be passed as an argument.
        mountPoints << volume;

        const Run refused = attach(image, volume);

        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.errors.contains(QStringLiteral("cannot be named in a property list")),
                 qPrintable(refused.errors));
        // A refusal must leave standard output empty, without the start of a list, and must leave
        // nothing mounted.
        QCOMPARE(refused.output, QByteArray());
        QVERIFY(!isSeparateFileSystem(volume));
        // Without a property list the same mount point is mounted and found again.
        const Run printed = attach(image, volume, false);
        QCOMPARE(printed.status, 0);
        // The printed path is the resolved one, byte for byte: "link/volume" goes in and
        // "folder-vol", the odd byte, "ume/volume" comes out. Detaching still accepts the path
        // through the link.
        QCOMPARE(printed.output, folder + "/volume\n");
        QCOMPARE(hdiutil({QStringLiteral("detach"), volume}).status, 0);
        QVERIFY(!isSeparateFileSystem(volume));
    }

    void detachFailsWhileBusyAndForceDetaches() {
        const QString volume = mountPoint(QStringLiteral("volume"));
        QCOMPARE(attach(image, volume).status, 0);
        // This handle stays open to the end of the test and keeps the volume busy for both detach
        // calls.
        QFile open(volume + QStringLiteral("/Quor Vessa.app/Contents/Info.plist"));
        QVERIFY(open.open(QIODevice::ReadOnly));

        const Run refused = hdiutil({QStringLiteral("detach"), volume});
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.errors.contains(QStringLiteral("still mounted")), qPrintable(refused.errors));
        // The refused detach must leave the volume in place, or the forced one would have nothing
        // to prove.
        QVERIFY(isSeparateFileSystem(volume));

        const Run forced = hdiutil({QStringLiteral("detach"), QStringLiteral("-force"), volume});
        QCOMPARE(forced.status, 0);
        QVERIFY(!isSeparateFileSystem(volume));
    }

    // Qt Test calls this before init, when the temporary directory does not exist yet. An "@"
    // therefore stands for its path and is replaced in the test itself.
    void failsClearly_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("withoutHelpers");
        QTest::addColumn<QString>("message");
        const QString volume = QStringLiteral("@volume");
        QTest::newRow("missing image") << QStringList{QStringLiteral("attach"), QStringLiteral("@absent.dmg"),
                                                      QStringLiteral("-mountpoint"), volume}
                                       << false
                                       << QStringLiteral("attach failed - @absent.dmg: No such file or directory");
        // The file exists, so the failure comes from squashfuse rejecting its content and not from
        // a missing path.
        QTest::newRow("not a squashfs image")
            << QStringList{QStringLiteral("attach"), QStringLiteral("@source/Quor Vessa.app/Contents/Info.plist"),
                           QStringLiteral("-mountpoint"), volume}
            << false << QStringLiteral("attach failed - squashfuse failed");
        QTest::newRow("missing mount point")
            << QStringList{QStringLiteral("attach"), QStringLiteral("@installer.dmg"), QStringLiteral("-mountpoint"),
                           QStringLiteral("@absent")}
            << false << QStringLiteral("attach failed - @absent: No such file or directory");
        QTest::newRow("no squashfuse") << QStringList{QStringLiteral("attach"), QStringLiteral("@installer.dmg"),
                                                      QStringLiteral("-mountpoint"), volume}
                                       << true << QStringLiteral("squashfuse could not be started");
        QTest::newRow("detach what is not mounted")
            << QStringList{QStringLiteral("detach"), volume} << false << QStringLiteral("is not a mounted volume");
        // Even -force must not unmount a file system of another kind.
        QTest::newRow("detach a mount that is no disk image")
            << QStringList{QStringLiteral("detach"), QStringLiteral("-force"), QStringLiteral("@other")} << false
            << QStringLiteral("@other is not a disk image volume");
        // The image made by init is already there under this name.
        QTest::newRow("create over an existing file")
            << QStringList{QStringLiteral("create"), QStringLiteral("-srcfolder"), QStringLiteral("@source"),
                           QStringLiteral("@installer.dmg")}
            << false << QStringLiteral("already exists");
        QTest::newRow("no mksquashfs") << QStringList{QStringLiteral("create"), QStringLiteral("-srcfolder"),
                                                      QStringLiteral("@source"), QStringLiteral("@other.dmg")}
                                       << true << QStringLiteral("mksquashfs could not be started");
        QTest::newRow("unknown verb") << QStringList{QStringLiteral("mount")} << false << QStringLiteral("usage:");
    }
    void failsClearly() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, withoutHelpers);
        QFETCH(QString, message);
        const QString volume = mountPoint(QStringLiteral("volume"));
        for (QString& argument : arguments)
            if (argument.startsWith(u'@'))
                argument = path(argument.mid(1));
        // Arguments are expanded only at a leading "@", the message wherever one occurs. With the
        // directory /tmp/t, "@other is not a disk image volume" becomes "/tmp/t/other is not a
        // disk image volume".
        message.replace(QLatin1Char('@'), directory->path() + u'/');
        // A user-space mount of another kind, which the tool must leave alone.
        const QString other = mountPoint(QStringLiteral("other"));
        // The subtype makes the mount table list this mount as fuse.other, although the same
        // program serves the same image. Being a noted mount point, it is unmounted by cleanup.
        QCOMPARE(QProcess::execute(QStringLiteral("squashfuse"),
                                   {QStringLiteral("-o"), QStringLiteral("ro,subtype=other"), image, other}),
                 0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No directory of this name is created, so a search along PATH finds no helper. Only the
        // tool's environment changes; the squashfuse call above uses that of the test.
        if (withoutHelpers)
            environment.insert(QStringLiteral("PATH"), path(QStringLiteral("empty")));

        const Run run = hdiutil(arguments, environment);

        QCOMPARE(run.status, 1);
        QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
        QVERIFY(!isSeparateFileSystem(volume));
        // Whatever the failing command was, the foreign mount must have survived it.
        QVERIFY(isSeparateFileSystem(other));
        // Only the row without mksquashfs names this image; a failed create must not leave a file
        // behind.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("other.dmg"))));
    }
};

// The guiless main sets up a core application, so the tests need no display. The moc output is
// included because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestHdiutilTool)
#include "TestHdiutilTool.moc"
