// A bundle's seal file from outside, verified against a small fixed bundle as `codesign --verify --deep
// --strict` does. The seeds hold the bundle's true seal, so the fuzzer also reaches the comparison.
#include "BundleSeal.h"
#include "ScratchDirectory.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace {

std::filesystem::path bundle;
QString sealPath;

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const QString root = scratchDirectory().filePath(QStringLiteral("Fuzz.app"));
    const QString contents = root + QStringLiteral("/Contents");
    if (!QDir().mkpath(contents + QStringLiteral("/MacOS")) ||
        !QDir().mkpath(contents + QStringLiteral("/Resources")) ||
        !QDir().mkpath(contents + QStringLiteral("/_CodeSignature")))
        std::abort();
    write(contents + QStringLiteral("/Info.plist"), "<plist><dict/></plist>\n");
    write(contents + QStringLiteral("/MacOS/Fuzz"), "#!/bin/sh\n");
    if (!QFile::link(QStringLiteral("../Info.plist"), contents + QStringLiteral("/Resources/Info.plist")))
        std::abort();
    bundle = QFile::encodeName(root).toStdString();
    sealPath = contents + QStringLiteral("/_CodeSignature/CodeResources");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write(sealPath, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        BundleSeal::verify(bundle, true);
    } catch (const BundleSeal::Failure&) {
    }
    return 0;
}
