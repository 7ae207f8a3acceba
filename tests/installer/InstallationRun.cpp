// Runs one installation of the image, served by a loopback service of its own, and says so on its output when it
// succeeds; HOME and TMPDIR place it.
//   InstallationRun HDIUTIL CODESIGN IMAGE
#include "DeviceIdentity.h"
#include "InstallerTools.h"
#include "LoopbackService.h"
#include "ProductInstaller.h"
#include "RunningApplications.h"
#include "support/AwaitTask.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

#include <cstdio>

namespace {

// Answers no for whatever is asked, so the outcome does not depend on which applications happen to
// run on the machine.
struct NothingRunning final : RunningApplications {
    bool isRunning(const QString&) const override { return false; }
};

} // namespace

// Exits with 2 when the arguments or the image cannot be used, 1 when the installation fails and 0
// when it succeeds, so a calling script can tell these apart.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: InstallationRun HDIUTIL CODESIGN IMAGE\n");
        return 2;
    }
    InstallerTools::setHdiutilPath(arguments[1]);
    InstallerTools::setCodesignPath(arguments[2]);
    // Handed over by address, so it has to outlive the installer; as a local of main it does.
    NothingRunning nothingRunning;
    RunningApplications::install(&nothingRunning);
    QFile image(arguments[3]);
    if (!image.open(QIODevice::ReadOnly))
        return 2;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file to its end. The size used below is that of the whole file and does not depend
    // on the read position.
    hash.addData(&image);

    LoopbackService service;
    LoopbackService::Response served;
    served.bodyFile = arguments[3];
    service.respondWith(served);
    const QString version = QStringLiteral("2.4.0");
    CatalogProduct product{QStringLiteral("quor-vessa"), QStringLiteral("Quor Vessa"), version, QString(), {}};
    // Filed under this machine's own architecture, with digest and size taken from the very file
    // the service hands out, so the description matches the download.
    product.downloads.insert(
        DeviceIdentity::architecture(),
        DownloadAsset{QStringLiteral("https://account.quorvessa.example/downloads/quor-vessa-2.4.0.dmg"),
                      QString::fromLatin1(hash.result().toHex()), image.size(), version});
    ProductInstaller installer(nullptr, service.transportOptions());
    try {
        awaitTask(installer.install(product, QStringLiteral("full")));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "installation failed: %s\n", error.what());
        return 1;
    }
    std::printf("installed\n");
    return 0;
}
