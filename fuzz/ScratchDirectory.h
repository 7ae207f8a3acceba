#pragma once

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

// A directory for the files a target writes for every input, in memory where the machine offers it: on a
// disk, rewriting a truncated file makes the file system flush it on every close.
inline const QTemporaryDir& scratchDirectory() {
    static const QTemporaryDir directory = [] {
        const QFileInfo memory(QStringLiteral("/dev/shm"));
        if (memory.isDir() && memory.isWritable())
            return QTemporaryDir(QStringLiteral("/dev/shm/qv-fuzz-XXXXXX"));
        return QTemporaryDir();
    }();
    if (!directory.isValid())
        std::abort();
    return directory;
}
