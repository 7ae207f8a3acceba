#include "RunningApplications.h"
#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QSet>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const RunningApplications* installedTable = nullptr;

constexpr qint64 maximumInfoBytes = 1'000'000;

// The bundle whose "Contents/MacOS/" holds the executable, or an empty text when it lies elsewhere.
QString bundleOfExecutable(const QString& executable) {
    const QString macOS = QFileInfo(executable).path();
    if (!macOS.endsWith(QLatin1String("/Contents/MacOS")))
        return {};
    const QString bundle = macOS.chopped(int(sizeof("/Contents/MacOS")) - 1);
    if (!bundle.endsWith(QLatin1String(".app")))
        return {};
    return bundle;
}

QString bundleIdentifier(const QString& bundle) {
    // Not blocking: an Info.plist that is a named pipe would otherwise hold the scan until someone writes to it.
    const int fd = ::open(QFile::encodeName(bundle + QStringLiteral("/Contents/Info.plist")).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    const QByteArray bytes = file.read(maximumInfoBytes + 1);
    if (bytes.size() > maximumInfoBytes)
        return {};
    try {
        const QVariant value = PropertyList::fromData(bytes).toMap().value(QStringLiteral("CFBundleIdentifier"));
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    } catch (const std::exception&) {
        return {};
    }
}

using FileIdentity = QPair<dev_t, ino_t>;

std::optional<FileIdentity> identityOf(const QString& path) {
    struct stat attributes;
    if (::stat(QFile::encodeName(path).constData(), &attributes) != 0)
        return std::nullopt;
    return FileIdentity(attributes.st_dev, attributes.st_ino);
}

// The files named by the process's arguments, relative ones from its working directory.
QSet<FileIdentity> argumentFiles(const QString& root) {
    QFile file(root + QStringLiteral("/cmdline"));
    QSet<FileIdentity> files;
    if (!file.open(QIODevice::ReadOnly))
        return files;
    const QList<QByteArray> arguments = file.readAll().split('\0');
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments.at(i);
        if (argument.isEmpty())
            continue;
        const QString path = QFile::decodeName(argument);
        if (const std::optional<FileIdentity> identity =
                identityOf(argument.startsWith('/') ? path : root + QStringLiteral("/cwd/") + path))
            files.insert(*identity);
    }
    return files;
}

// The files a process runs: its executable and, for a script, the file its interpreter was given and holds open to
// read (a shell keeps the script it runs open, so /proc/PID/exe names only the shell). A file a process merely reads
// does not count. Unreadable for processes of other users, empty for kernel threads: both give nothing.
QStringList filesRunBy(const QString& process) {
    const QString root = QStringLiteral("/proc/") + process;
    QStringList files{QFile::symLinkTarget(root + QStringLiteral("/exe"))};
    const QString descriptors = root + QStringLiteral("/fd");
    std::optional<QSet<FileIdentity>> named;
    for (const QString& descriptor :
         QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString opened = descriptors + u'/' + descriptor;
        const QString target = QFile::symLinkTarget(opened);
        if (bundleOfExecutable(target).isEmpty())
            continue;
        if (!named)
            named = argumentFiles(root);
        const std::optional<FileIdentity> identity = identityOf(opened);
        if (identity && named->contains(*identity))
            files << target;
    }
    return files;
}

} // namespace

bool RunningApplications::isRunning(const QString& wanted) const {
    QSet<QString> bundlesSeen;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& process : processes) {
        bool numeric = false;
        process.toLongLong(&numeric);
        if (!numeric)
            continue;
        for (const QString& executable : filesRunBy(process)) {
            const QString bundle = bundleOfExecutable(executable);
            if (bundle.isEmpty() || bundlesSeen.contains(bundle))
                continue;
            bundlesSeen.insert(bundle);
            if (bundleIdentifier(bundle) == wanted)
                return true;
        }
    }
    return false;
}

const RunningApplications& RunningApplications::current() {
    static const RunningApplications real;
    return installedTable ? *installedTable : real;
}

void RunningApplications::install(const RunningApplications* replacement) {
    installedTable = replacement;
}
