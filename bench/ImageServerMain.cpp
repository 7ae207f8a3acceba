// image-server CA_PEM_FILE [DIRECTORY]: runs the benchmarks' download server until SIGTERM or SIGINT, writes its CA
// certificate to CA_PEM_FILE and prints "port N", the proxy port.
#include "ImageServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: image-server CA_PEM_FILE [DIRECTORY]\n");
        return 2;
    }
    // Blocked before any thread starts, so that every thread leaves them to sigwait; a client hanging up
    // must not end the server.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Qt's TLS types make the CA; they want an application object.
    const QCoreApplication application(argc, argv);
    try {
        const ImageServer server(argc == 3 ? QFile::decodeName(argv[2]) : QString());
        QFile pem(QFile::decodeName(argv[1]));
        if (!pem.open(QIODevice::WriteOnly) || pem.write(server.caCertificatePem()) < 0 || !pem.flush()) {
            std::fprintf(stderr, "image-server: cannot write %s\n", argv[1]);
            return 1;
        }
        pem.close();
        std::printf("port %u\n", unsigned(server.proxyPort()));
        std::fflush(stdout);
        int received = 0;
        sigwait(&stop, &received);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "image-server: %s\n", error.what());
        return 1;
    }
    return 0;
}
