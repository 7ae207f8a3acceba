/*
 * Runs the launcher; the dispatcher choice comes first because QApplication's constructor fixes
 * the event dispatcher.
 */
#include "QuorVessaLauncherApp.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QuorVessaLauncherApp::chooseEventDispatcher();
    QApplication application(argc, argv);
    QuorVessaLauncherApp::setUp(application);
    QuorVessaLauncherApp launcher;
    launcher.start();
    return application.exec();
}
