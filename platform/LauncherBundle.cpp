/*
 * Looks up single values in the launcher's property list. The file is opened and parsed again on
 * each lookup, so a changed path or file counts from the next call. A path set by override lasts
 * for the whole process and wins over the one derived from the executable's folder.
 */
#include "LauncherBundle.h"
#include "LauncherError.h"
#include "PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

QString& pathOverride() {
    static QString path;
    return path;
}

} // namespace

QString LauncherBundle::infoPlistPath() {
    if (!pathOverride().isEmpty())
        return pathOverride();
    // applicationDirPath() needs the application object; before one exists the empty path makes
    // infoValue() answer none.
    if (!QCoreApplication::instance())
        return {};
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../share/quorvessa-launcher/Info.plist"));
}

void LauncherBundle::setInfoPlistPath(const QString& path) {
    pathOverride() = path;
}

std::optional<QVariant> LauncherBundle::infoValue(const QString& key) {
    QFile file(infoPlistPath());
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QVariantMap info;
    try {
        info = PropertyList::fromData(file.readAll()).toMap();
    } catch (const LauncherError&) {
        return std::nullopt;
    }
    const auto found = info.constFind(key);
    if (found == info.constEnd())
        return std::nullopt;
    return *found;
}
