#pragma once

#include <QString>

// Which applications are running, by bundle identifier. Tests install a replacement with fixed answers.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;

    // Whether any process runs an executable from "Contents/MacOS/" of a bundle whose Info.plist names
    // `bundleIdentifier` as its "CFBundleIdentifier", itself or as a script through its interpreter. Processes that
    // cannot be inspected are skipped.
    virtual bool isRunning(const QString& bundleIdentifier) const;

    static const RunningApplications& current();
    // Installs a replacement (not owned); nullptr restores the real process table.
    static void install(const RunningApplications* replacement);
};
