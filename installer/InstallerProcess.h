#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

// Runs a system tool by path with the null device as input and captures what it writes.
namespace InstallerProcess {

struct Result {
    qint32 status = 0; // the exit status; non-zero also when the tool was ended by a signal
    QByteArray output; // standard output and standard error, interleaved as written
};

// Blocks the calling thread until the tool exits. Throws PlatformError (Process) when it cannot be started.
Result runSynchronously(const QString& executable, const QStringList& arguments);

// The same on the thread pool; the caller's thread stays free. The arguments are copied before the task first
// suspends. A running tool is not stopped when the awaiting coroutine goes away: it runs to its end.
QCoro::Task<Result> run(const QString& executable, const QStringList& arguments);

} // namespace InstallerProcess
