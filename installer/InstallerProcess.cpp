#include "InstallerProcess.h"
#include "DetachedTask.h"
#include "PlatformError.h"

#include <QFileInfo>
#include <QProcess>

InstallerProcess::Result InstallerProcess::runSynchronously(const QString& executable, const QStringList& arguments) {
    QProcess process;
    // An absolute path keeps QProcess from searching PATH for a bare name.
    process.setProgram(QFileInfo(executable).absoluteFilePath());
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        throw PlatformError(
            PlatformError::Domain::Process, int(process.error()),
            QStringLiteral("The tool “%1” could not be started: %2").arg(executable, process.errorString()),
            {{QStringLiteral("path"), executable}});

    QByteArray output;
    while (process.waitForReadyRead(-1))
        output += process.readAll();
    process.waitForFinished(-1);
    output += process.readAll();

    Result result;
    result.output = std::move(output);
    result.status = process.exitCode();
    // A tool killed by a signal has no exit status of its own; it must never read as success.
    if (process.exitStatus() == QProcess::CrashExit && result.status == 0)
        result.status = -1;
    return result;
}

QCoro::Task<InstallerProcess::Result> InstallerProcess::run(const QString& executable, const QStringList& arguments) {
    auto work = [executable, arguments] { return runSynchronously(executable, arguments); };
    co_return co_await runDetached(std::move(work));
}
