#include "InstallerTools.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString& codesignOverride() {
    static QString path;
    return path;
}

} // namespace

QString InstallerTools::installedToolPath(const QString& name) {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                           QStringLiteral(QV_LIBEXEC_FROM_BIN) + QLatin1Char('/') + name);
}

QString InstallerTools::codesignPath() {
    const QString& path = codesignOverride();
    return path.isEmpty() ? installedToolPath(QStringLiteral("codesign")) : path;
}

void InstallerTools::setCodesignPath(const QString& path) {
    codesignOverride() = path;
}
