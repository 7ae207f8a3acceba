// The launcher's half of the install benchmark, run by bench/run-install-bench:
//   install-bench bundle DIRECTORY VERSION
//       makes the application bundle "Quor Vessa.app" in DIRECTORY (Info.plist and executable; no seal yet)
//   install-bench install PORT CA_PEM_FILE URL BYTES SHA256 VERSION
//       installs the image at URL with ProductInstaller::install, driven from the main thread of a QApplication
//       as in the launcher, and prints "phase NAME SECONDS PEAK_KIB" per step (the peak memory so far, at its
//       end), then "total SECONDS", peak memory and processor seconds. The step after the placement is
//       called "Ejecting".
//   install-bench copy SOURCE DESTINATION
//       the staging copy alone: copies SOURCE to DESTINATION as the placement does, then flushes it, and prints
//       "copy SECONDS" and "flush SECONDS"
// It runs on the event dispatcher the launcher ships with.
#include "BundleCopy.h"
#include "BundleFixture.h"
#include "DeviceIdentity.h"
#include "LoopbackTransport.h"
#include "ProcessUsage.h"
#include "ProductInstaller.h"
#include "QuorVessaLauncherApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <exception>

namespace {

const QString ejecting = QStringLiteral("Ejecting");

// Seconds spent in each phase, in the order they were entered.
class PhaseClock final {
public:
    explicit PhaseClock(const ProductInstaller& installer) {
        timer.start();
        QObject::connect(&installer, &ProductInstaller::phaseChanged, [this](const QString& phase) { enter(phase); });
        // The placement's own progress value marks its end; the rest of that phase is the eject.
        QObject::connect(&installer, &ProductInstaller::progressChanged, [this](double progress) {
            if (progress == 0.98 && current != ejecting)
                enter(ejecting);
        });
    }

    void print() {
        enter({});
        for (const Phase& phase : phases)
            std::printf("phase %s\t%.3f\t%ld\n", qPrintable(phase.name), phase.seconds, phase.peakKib);
        std::printf("total %.3f\n", double(timer.nsecsElapsed()) / 1e9);
    }

private:
    void enter(const QString& phase) {
        const qint64 now = timer.nsecsElapsed();
        if (!current.isEmpty())
            phases.append({current, double(now - since) / 1e9, ProcessUsage::current().peakKib});
        current = phase;
        since = now;
    }

    QElapsedTimer timer;
    QString current;
    qint64 since = 0;
    struct Phase {
        QString name;
        double seconds;
        long peakKib;
    };
    QList<Phase> phases;
};

QCoro::Task<> installInto(ProductInstaller& installer, CatalogProduct product, int& status) {
    try {
        co_await installer.install(std::move(product), QStringLiteral("full"));
        status = 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "installation failed: %s\n", error.what());
        status = 1;
    }
    QCoreApplication::quit();
}

int install(const QStringList& args) {
    DownloadAsset asset;
    asset.url = args[4];
    asset.bytes = args[5].toLongLong();
    asset.sha256 = args[6];
    asset.version = args[7];
    CatalogProduct product;
    product.id = QStringLiteral("quor-vessa");
    product.name = QStringLiteral("Quor Vessa");
    product.version = asset.version;
    product.downloads.insert(DeviceIdentity::architecture(), asset);

    ProductInstaller installer(nullptr, loopbackTransport(quint16(args[2].toUInt()), args[3]));
    PhaseClock clock(installer);
    int status = 1;
    QCoro::Task<> task = installInto(installer, std::move(product), status);
    QApplication::exec();
    clock.print();
    const ProcessUsage usage = ProcessUsage::current();
    std::printf("maxrss_kib %ld cpu_seconds %.3f\n", usage.peakKib, usage.cpuSeconds);
    return status;
}

int copy(const QString& source, const QString& destination) {
    QElapsedTimer timer;
    timer.start();
    try {
        BundleCopy::copyItem(source, destination);
        const double copied = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        BundleCopy::flush(destination);
        std::printf("copy %.3f\nflush %.3f\n", copied, double(timer.nsecsElapsed()) / 1e9);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "copy failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QuorVessaLauncherApp::chooseEventDispatcher();
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("bundle")) {
        BundleFixture::make(args[2] + QStringLiteral("/Quor Vessa.app"), BundleFixture::validInfo(args[3]));
        return 0;
    }
    if (args.size() == 8 && args[1] == QLatin1String("install"))
        return install(args);
    if (args.size() == 4 && args[1] == QLatin1String("copy"))
        return copy(args[2], args[3]);
    std::fprintf(stderr, "usage: install-bench bundle DIRECTORY VERSION\n"
                         "       install-bench install PORT CA_PEM_FILE URL BYTES SHA256 VERSION\n"
                         "       install-bench copy SOURCE DESTINATION\n");
    return 2;
}
