/*
 * Each path is worked out on request: a function-local static holds the override, and an empty one
 * falls back to the installed location. The overrides are shared by the whole process and carry no
 * lock, so set them before other threads ask.
 */
#include "InstallerTools.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString& codesignOverride() {
    static QString path;
    return path;
}

QString& hdiutilOverride() {
    static QString path;
    return path;
}

QString overriddenOrInstalled(const QString& path, const QString& name) {
    return path.isEmpty() ? InstallerTools::installedToolPath(name) : path;
}

} // namespace

QString InstallerTools::installedToolPath(const QString& name) {
    // cleanPath folds ".." parts as text without looking at the disk, so the result need not
    // exist.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                           QStringLiteral(QV_LIBEXEC_FROM_BIN) + QLatin1Char('/') + name);
}

QString InstallerTools::codesignPath() {
    return overriddenOrInstalled(codesignOverride(), QStringLiteral("codesign"));
}

void InstallerTools::setCodesignPath(const QString& path) {
    codesignOverride() = path;
}

QString InstallerTools::hdiutilPath() {
    return overriddenOrInstalled(hdiutilOverride(), QStringLiteral("hdiutil"));
}

void InstallerTools::setHdiutilPath(const QString& path) {
    hdiutilOverride() = path;
}
