// hash-bench FILE: the installer's hash of the downloaded image, ProductInstaller::fileSHA256, of FILE; prints
// "seconds S cpu_seconds C sha256 DIGEST". Run by bench/run-hash-bench beside openssl and the signing tool.
#include "ProcessUsage.h"
#include "ProductInstaller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: hash-bench FILE\n");
        return 2;
    }
    const QString path = QCoreApplication::arguments().at(1);
    try {
        QElapsedTimer timer;
        timer.start();
        const QString digest = ProductInstaller::fileSHA256(path, QFileInfo(path).size());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        std::printf("seconds %.3f cpu_seconds %.3f sha256 %s\n", seconds, ProcessUsage::current().cpuSeconds,
                    qPrintable(digest));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "hash-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
