// quorvessa-demo-service: a local stand-in for the account service, for the demo launcher and its tests.
//   quorvessa-demo-service --state DIR [--port N] [--auto-approve] [--download-delay MS]   serve until ended
//   quorvessa-demo-service approve EMAIL --state DIR      approve an account of the running service

#include "DemoImage.h"
#include "DemoService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>

#include <csignal>
#include <cstdio>

namespace {

// Sends one request line over the control socket and turns the answer into the exit code: 0 when
// it starts with "approved", 1 for any other answer, for none, or when no connection comes about
// within 5 seconds.
int approve(const QString& stateDirectory, const QString& email) {
    QLocalSocket socket;
    socket.connectToServer(DemoService::controlSocketPath(stateDirectory));
    if (!socket.waitForConnected(5000)) {
        std::fprintf(stderr, "quorvessa-demo-service: no demo service runs with the state in %s\n",
                     qPrintable(stateDirectory));
        return 1;
    }
    socket.write("approve " + email.toUtf8() + "\n");
    QByteArray reply;
    // The answer can arrive in parts, so reading goes on until a line break. No event loop runs
    // here; the wait itself drives the socket. The 5 seconds start anew with each part, and a
    // timeout or disconnect ends the loop with whatever has come so far.
    while (!reply.contains('\n') && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    std::fprintf(stderr, "quorvessa-demo-service: %s: %s", qPrintable(email),
                 reply.isEmpty() ? "no answer\n" : reply.constData());
    return reply.startsWith("approved") ? 0 : 1;
}

} // namespace

// Exit code 2 means wrong usage and 1 a failure, in serving or in approving.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Quor Vessa account service."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("nothing to serve, or \"approve EMAIL\""));
    const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("Directory for the service's files."),
                                   QStringLiteral("DIR"));
    const QCommandLineOption autoApprove(QStringLiteral("auto-approve"),
                                         QStringLiteral("Approve new accounts at once."));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Loopback port of the proxy (default: free)."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption downloadDelay(QStringLiteral("download-delay"),
                                           QStringLiteral("Milliseconds to hold each download's answer."),
                                           QStringLiteral("MS"), QStringLiteral("0"));
    parser.addOption(downloadDelay);
    parser.addOption(state);
    parser.addOption(port);
    parser.addOption(autoApprove);
    // Needs every option added first: an unknown one ends the process here, as does --help.
    parser.process(application);
    if (!parser.isSet(state))
        parser.showHelp(2);
    // The control socket's path is derived from this text, so a relative DIR must not depend on
    // where each command was started: "run" given in /tmp becomes /tmp/run.
    const QString stateDirectory = QDir(parser.value(state)).absolutePath();

    const QStringList command = parser.positionalArguments();
    // "approve" without an address has size 1, so it falls through to the help below.
    if (command.size() == 2 && command[0] == QLatin1String("approve"))
        return approve(stateDirectory, command[1]);
    if (!command.isEmpty())
        parser.showHelp(2);

    // Ending by a signal still runs the destructors, which release the control socket.
    for (const int signal : {SIGINT, SIGTERM})
        std::signal(signal, [](int) { QCoreApplication::quit(); });
    try {
        QDir().mkpath(stateDirectory);
        // Removed before the image is built, so that a file left by an earlier run is not seen
        // while this one is still starting.
        QFile::remove(stateDirectory + QStringLiteral("/ready"));
        const DemoImage image = DemoImage::build(stateDirectory, QStringLiteral("1.0.0"));
        // Declared after the image, the service is destroyed before it. A port that is no number
        // or exceeds 65535, such as 70000, reads as 0, the default.
        DemoService service(stateDirectory, image, parser.isSet(autoApprove), parser.value(port).toUShort());
        std::fprintf(stderr, "quorvessa-demo-service: serving %s for %s (state in %s)\n", qPrintable(image.path),
                     qPrintable(image.architecture), qPrintable(stateDirectory));
        service.setDownloadDelay(parser.value(downloadDelay).toInt());
        return application.exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvessa-demo-service: %s\n", error.what());
        return 1;
    }
}
