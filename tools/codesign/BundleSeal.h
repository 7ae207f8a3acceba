#pragma once

#include <QString>

#include <filesystem>
#include <stdexcept>

// The seal of an application bundle: Contents/_CodeSignature/CodeResources, a property list whose "files2"
// dictionary holds the SHA-256 of every file and the target of every symbolic link, by bundle-relative path.
namespace BundleSeal {

// Why a bundle could not be sealed or did not verify, as one line naming the bundle.
struct Failure : std::runtime_error {
    explicit Failure(const QString& line) : std::runtime_error(line.toStdString()) {}
};

// Seals the bundle; with `deep`, every nested bundle (*.app, *.framework) is sealed first. An existing seal
// is replaced only with `force`.
void sign(const std::filesystem::path& bundle, bool force, bool deep);

// Succeeds only when every file and link matches the seal, nothing is unsealed or missing and no link leaves
// the bundle; with `deep`, every nested bundle verifies too. Reads only.
void verify(const std::filesystem::path& bundle, bool deep);

} // namespace BundleSeal
