#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Rows that depend on permissions mean nothing as root, which skips every permission check. Run as root, such a
// row runs again in a child process of this test as the unprivileged user "nobody", with a temporary directory and
// home of its own; in that child, or when the test is not root, it runs as written.
namespace Unprivileged {

constexpr uid_t user = 65534;

// Runs the current row in the child and checks that it passed. False where the row is to run here.
inline bool rerun() {
    if (::geteuid() != 0)
        return false;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        QTest::qSkip("setpriv is missing: this row needs an unprivileged user to mean anything", __FILE__, __LINE__);
        return true;
    }
    QTemporaryDir place;
    if (!place.isValid() || ::chown(QFile::encodeName(place.path()).constData(), user, user) != 0)
        qFatal("cannot make a folder for the unprivileged user");
    const QString row =
        QString::fromLatin1(QTest::currentTestFunction()) + u':' + QString::fromLatin1(QTest::currentDataTag());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), place.path());
    environment.insert(QStringLiteral("HOME"), place.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                          QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(), row});
    const bool finished = child.waitForFinished(300000);
    const QByteArray output = child.readAll();
    if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        QTest::qFail(output.constData(), __FILE__, __LINE__);
    return true;
}

} // namespace Unprivileged

// Ends the row here after running it unprivileged in a child, when this process is root.
#define QV_RUN_UNPRIVILEGED()                                                                                          \
    do {                                                                                                               \
        if (Unprivileged::rerun())                                                                                     \
            return;                                                                                                    \
    } while (false)
