/*
 * Finds the user's home and temporary folders, asking the environment first. A candidate counts
 * only if exactPath can turn it into text and back without loss, so that later system calls name
 * the same file. home then tries the user database and throws if that fails too, while temporary
 * settles for /tmp.
 */
#include "UserDirectories.h"
#include "PlatformError.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The bytes as a path, when decoding and encoding again gives them back unchanged.
std::optional<QString> exactPath(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.contains('\0'))
        return std::nullopt;
    const QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) != bytes)
        return std::nullopt;
    return text;
}

QByteArray databaseHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    int error;
    // ERANGE means that the buffer is too small, so it doubles, for example from 16384 to 32768.
    while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // A missing entry is no error to getpwuid_r, which then returns 0; ENOENT stands in for it.
    if (!found)
        throw PlatformError::fromErrno(error != 0 ? error : ENOENT, QStringLiteral("~"));
    return QByteArray(entry.pw_dir);
}

} // namespace

QString UserDirectories::home() {
    if (const std::optional<QString> fromEnvironment = exactPath(qgetenv("HOME")))
        return *fromEnvironment;
    const QByteArray fromDatabase = databaseHome();
    if (const std::optional<QString> path = exactPath(fromDatabase))
        return *path;
    throw PlatformError::fromErrno(EILSEQ, QFile::decodeName(fromDatabase));
}

QString UserDirectories::temporary() {
    QByteArray named = qgetenv("TMPDIR");
    struct stat attributes;
    if (!exactPath(named) || ::stat(named.constData(), &attributes) != 0 || !S_ISDIR(attributes.st_mode))
        named = "/tmp";
    // Links resolved, as the rest of the launcher has always been given it, unless text cannot carry the result.
    char resolved[PATH_MAX];
    if (::realpath(named.constData(), resolved))
        if (const std::optional<QString> path = exactPath(QByteArray(resolved)))
            return *path;
    // The dereference holds: named has either passed exactPath above or is "/tmp".
    return *exactPath(named);
}
