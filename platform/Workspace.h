#pragma once

#include <QString>
#include <QUrl>

// Opens applications and web pages the way the desktop does. Tests install a replacement that records what
// was asked and answers as told.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Starts the bundle's "Contents/MacOS/<CFBundleExecutable>" detached from the launcher. False when the
    // bundle names no executable or it cannot be started.
    virtual bool openApplication(const QString& bundle) const;
    // Hands the page to the desktop's default handler. False when it refuses or no desktop session runs.
    virtual bool openURL(const QUrl& url) const;

    static const Workspace& current();
    // Installs a replacement (not owned); nullptr restores the desktop's.
    static void install(const Workspace* replacement);
};
