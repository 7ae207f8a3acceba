#pragma once

#include <QString>

// Where the installer finds the tools it runs. By default they lie in the launcher's libexec directory,
// the same relative to the executable in the build tree and when installed; tests point them elsewhere.
namespace InstallerTools {

QString codesignPath();
// An empty path restores the default.
void setCodesignPath(const QString& path);

QString hdiutilPath();
// An empty path restores the default.
void setHdiutilPath(const QString& path);

// The default location of a tool named `name`.
QString installedToolPath(const QString& name);

} // namespace InstallerTools
