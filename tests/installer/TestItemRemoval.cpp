#include "ItemRemoval.h"
#include "installer/BundleFixture.h"
#include "support/FileErrno.h"
#include "support/Unprivileged.h"

#include <QtTest>

#include <sys/stat.h>

using namespace BundleFixture;

namespace {

int modeOf(const QString& path) {
    struct stat attributes;
    return ::lstat(QFile::encodeName(path).constData(), &attributes) == 0 ? int(attributes.st_mode & 07777) : -1;
}

void setMode(const QString& path, int mode) {
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

} // namespace

class TestItemRemoval : public QObject {
    Q_OBJECT

private slots:
    // Rows as an unprivileged user: root would remove anything whatever its folders' modes.
    void removesWhatTheOwnerMayChange_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("error"); // errno of the failure, 0 for none
        QTest::addColumn<bool>("removed");
        QTest::newRow("read-only folder holding a file") << "read-only" << 0 << true;
        QTest::newRow("folder without any access, nested") << "no access" << 0 << true;
        QTest::newRow("link to a read-only folder elsewhere") << "link" << 0 << true;
        QTest::newRow("nothing there") << "absent" << 0 << true;
        QTest::newRow("in a folder that may not change") << "locked parent" << EACCES << false;
    }
    void removesWhatTheOwnerMayChange() {
        QV_RUN_UNPRIVILEGED();
        QFETCH(QString, setup);
        QFETCH(int, error);
        QFETCH(bool, removed);
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString parent = directory.filePath(QStringLiteral("parent"));
        const QString item = parent + QStringLiteral("/Item.app");
        const QString elsewhere = directory.filePath(QStringLiteral("Elsewhere"));
        writeFile(elsewhere + QStringLiteral("/kept.txt"), "outside");
        setMode(elsewhere, 0555);
        QVERIFY(QDir().mkpath(parent));
        if (setup != u"absent")
            writeFile(item + QStringLiteral("/Contents/Info.plist"), "<plist/>");
        if (setup == u"read-only") {
            writeFile(item + QStringLiteral("/Contents/Locked/file.bin"), "x");
            setMode(item + QStringLiteral("/Contents/Locked"), 0555);
            setMode(item + QStringLiteral("/Contents"), 0555);
        } else if (setup == u"no access") {
            writeFile(item + QStringLiteral("/Contents/A/B/file.bin"), "x");
            setMode(item + QStringLiteral("/Contents/A/B"), 0);
            setMode(item + QStringLiteral("/Contents/A"), 0);
        } else if (setup == u"link") {
            QVERIFY(QFile::link(elsewhere, item + QStringLiteral("/Contents/Shared")));
        } else if (setup == u"locked parent") {
            setMode(parent, 0555);
        }

        QCOMPARE(fileErrno([&] { ItemRemoval::removeItem(item); }), error);

        QCOMPARE(modeOf(item) == -1, removed);
        // What a link named stays as it was, mode included.
        QCOMPARE(modeOf(elsewhere), 0555);
        QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/kept.txt")));
        setMode(parent, 0755);
        setMode(elsewhere, 0755);
    }
};

QTEST_GUILESS_MAIN(TestItemRemoval)
#include "TestItemRemoval.moc"
