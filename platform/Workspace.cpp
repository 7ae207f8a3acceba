/*
 * Starts bundles and opens web pages. openApplication() takes the executable's name from the
 * bundle's Info.plist, checks it, then starts the file directly or, failing that, through the
 * shell. current() prefers an installed replacement, which must outlive its installation.
 */
#include "Workspace.h"
#include "PropertyList.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

namespace {

const Workspace* installedWorkspace = nullptr;

constexpr qint64 maximumInfoBytes = 1'000'000;

QString bundleExecutableName(const QString& bundle) {
    QFile file(bundle + QStringLiteral("/Contents/Info.plist"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One byte beyond the limit is asked for, so a file that is too long shows itself without
    // being read whole.
    const QByteArray bytes = file.read(maximumInfoBytes + 1);
    if (bytes.size() > maximumInfoBytes)
        return {};
    try {
        // A list whose root is no dictionary gives an empty map, and so an empty name, which the
        // caller refuses.
        const QVariant value = PropertyList::fromData(bytes).toMap().value(QStringLiteral("CFBundleExecutable"));
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

bool Workspace::openApplication(const QString& bundle) const {
    const QString name = bundleExecutableName(bundle);
    // A name is one path component: it never reaches outside the bundle's executable folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String("..") || name.contains(QChar(u'\0')))
        return false;
    const QString macOS = bundle + QStringLiteral("/Contents/MacOS");
    const QString executable = macOS + QLatin1Char('/') + name;
    if (QProcess::startDetached(executable, {}, macOS))
        return true;
    // The system's executable search hands a file it cannot load to the shell; do the same.
    const QFileInfo file(executable);
    // The shell would also read a script without the execute permission, so that is checked first.
    if (!file.isFile() || !file.isExecutable())
        return false;
    // The path is passed as an argument, not as command text, so spaces in it need no quoting.
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {executable}, macOS);
}

bool Workspace::openURL(const QUrl& url) const {
    // The cast gives null without an application object or with a console one; QDesktopServices
    // needs a GUI application.
    if (!url.isValid() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QDesktopServices::openUrl(url);
}

const Workspace& Workspace::current() {
    static const Workspace desktop;
    return installedWorkspace ? *installedWorkspace : desktop;
}

void Workspace::install(const Workspace* replacement) {
    installedWorkspace = replacement;
}
