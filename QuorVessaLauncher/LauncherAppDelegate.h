#pragma once

class QWidget;

// What the application does when it has started and when its last window closes.
class LauncherAppDelegate final {
public:
    // Shows the window and brings it to the front.
    void applicationDidFinishLaunching(QWidget& window) const;
    // Closing the last window quits the application.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
};
