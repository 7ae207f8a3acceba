#include "ProductInstaller.h"
#include "UserDirectories.h"

#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString databaseHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QFile::decodeName(entry->pw_dir) : QString();
}

} // namespace

class TestUserDirectories : public QObject {
    Q_OBJECT

    QTemporaryDir directory;
    QByteArray originalHome, originalTemporary;
    bool hadHome = false, hadTemporary = false;

    QByteArray native(const char* relative) const { return QFile::encodeName(directory.path()) + '/' + relative; }

    static void setVariable(const char* name, const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

private slots:
    void initTestCase() {
        QVERIFY(directory.isValid());
        hadHome = qEnvironmentVariableIsSet("HOME");
        hadTemporary = qEnvironmentVariableIsSet("TMPDIR");
        originalHome = qgetenv("HOME");
        originalTemporary = qgetenv("TMPDIR");
        QVERIFY(QDir().mkpath(QFile::decodeName(native("tmp"))));
        QCOMPARE(::mkdir(native("h\xff").constData(), 0700), 0);
        QVERIFY(QFile::link(QFile::decodeName(native("tmp")), QFile::decodeName(native("linked"))));
        QFile plain(QFile::decodeName(native("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    void cleanupTestCase() {
        setVariable("HOME", hadHome ? std::optional(originalHome) : std::nullopt);
        setVariable("TMPDIR", hadTemporary ? std::optional(originalTemporary) : std::nullopt);
        ::rmdir(native("h\xff").constData());
    }

    void homeIsHomesBytesOrTheUserDatabases_data() {
        QTest::addColumn<std::optional<QByteArray>>("home");
        QTest::addColumn<QString>("expected"); // "database" for the user database's home directory
        QTest::newRow("HOME as it is") << std::optional(native("home")) << directory.filePath(QStringLiteral("home"));
        QTest::newRow("HOME not UTF-8") << std::optional(native("h\xff")) << "database";
        QTest::newRow("HOME with a replacement character")
            << std::optional(native("h\xef\xbf\xbd")) << directory.filePath(QStringLiteral("h\uFFFD"));
        QTest::newRow("HOME empty") << std::optional(QByteArray()) << "database";
        QTest::newRow("HOME unset") << std::optional<QByteArray>() << "database";
    }
    void homeIsHomesBytesOrTheUserDatabases() {
        QFETCH(std::optional<QByteArray>, home);
        QFETCH(QString, expected);
        if (expected == u"database")
            expected = databaseHome();
        setVariable("HOME", home);

        QCOMPARE(UserDirectories::home(), expected);
        QCOMPARE(ProductInstaller::applicationsFolder(), expected + QStringLiteral("/Applications"));
        QVERIFY(!ProductInstaller::applicationsFolder().startsWith(u"//"));
    }

    void temporaryIsAnExistingDirectory_data() {
        QTest::addColumn<std::optional<QByteArray>>("tmpdir");
        QTest::addColumn<QString>("expected");
        const QString own = directory.filePath(QStringLiteral("tmp"));
        QTest::newRow("an existing directory") << std::optional(native("tmp")) << own;
        QTest::newRow("a link to one, resolved") << std::optional(native("linked")) << own;
        QTest::newRow("a missing directory") << std::optional(native("absent")) << "/tmp";
        QTest::newRow("a plain file") << std::optional(native("plain")) << "/tmp";
        QTest::newRow("not UTF-8") << std::optional(native("h\xff")) << "/tmp";
        QTest::newRow("empty") << std::optional(QByteArray()) << "/tmp";
        QTest::newRow("unset") << std::optional<QByteArray>() << "/tmp";
    }
    void temporaryIsAnExistingDirectory() {
        QFETCH(std::optional<QByteArray>, tmpdir);
        QFETCH(QString, expected);
        setVariable("TMPDIR", tmpdir);

        QCOMPARE(UserDirectories::temporary(), QDir(expected).canonicalPath());
    }
};

QTEST_GUILESS_MAIN(TestUserDirectories)
#include "TestUserDirectories.moc"
