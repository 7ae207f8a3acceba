// An executable's header from outside, read from a file as the installer reads it.
#include "MachOArchitectures.h"
#include "ScratchDirectory.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace {

QString executablePath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    executablePath = scratchDirectory().filePath(QStringLiteral("executable"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QFile file(executablePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
    file.close();
    MachOArchitectures::read(executablePath);
    return 0;
}
