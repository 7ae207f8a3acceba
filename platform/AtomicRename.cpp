#include "AtomicRename.h"

#include "PlatformError.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace {

void renameWithFlags(const QString& from, const QString& to, unsigned int flags) {
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    flags) == 0)
        return;
    const int error = errno;
    throw PlatformError::fromErrno(error, error == EEXIST ? to : from);
}

} // namespace

namespace AtomicRename {

void renameExclusive(const QString& from, const QString& to) {
    renameWithFlags(from, to, RENAME_NOREPLACE);
}

void renameSwap(const QString& a, const QString& b) {
    renameWithFlags(a, b, RENAME_EXCHANGE);
}

} // namespace AtomicRename
