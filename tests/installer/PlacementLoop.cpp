// Places two versions of the application in turn until it is killed, announcing each placement on its output.
//   PlacementLoop CODESIGN BUNDLE-ID SOURCE-A VERSION-A SOURCE-B VERSION-B
#include "InstallerTools.h"
#include "ProductInstaller.h"
#include "support/AwaitTask.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 7) {
        std::fprintf(stderr, "usage: PlacementLoop CODESIGN BUNDLE-ID SOURCE-A VERSION-A SOURCE-B VERSION-B\n");
        return 2;
    }
    InstallerTools::setCodesignPath(arguments[1]);
    ProductInstaller::AppIdentity identity = *ProductInstaller::AppIdentity::fromEdition(QStringLiteral("full"));
    identity.bundleID = arguments[2];
    ProductInstaller installer;
    for (int round = 0;; ++round) {
        const int which = 3 + 2 * (round % 2);
        std::printf("placing\n");
        std::fflush(stdout);
        try {
            awaitTask(installer.installBundle(arguments[which], identity, arguments[which + 1]));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "placement failed: %s\n", error.what());
            return 1;
        }
    }
}
