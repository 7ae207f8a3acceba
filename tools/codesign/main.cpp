// codesign: seals application bundles and verifies their seals.
//   codesign --sign - [--force] [--deep] BUNDLE...
//   codesign --verify [--deep] [--strict] BUNDLE...
// Exits 0 on success, 1 when a bundle cannot be sealed or does not verify (one line on standard error),
// and 2 for a usage error.

#include "BundleSeal.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr char usage[] = "usage: codesign --sign - [--force] [--deep] BUNDLE...\n"
                         "       codesign --verify [--deep] [--strict] BUNDLE...\n";

int usageError(const char* what) {
    std::fprintf(stderr, "codesign: %s\n%s", what, usage);
    return 2;
}

// "X.app/" would let a final symbolic link pass as the directory it names.
std::filesystem::path bundlePath(std::string text) {
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

int main(int argc, char** argv) {
    bool sign = false, verify = false, force = false, deep = false;
    std::vector<std::filesystem::path> bundles;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (optionsEnded || argument[0] != '-') {
            bundles.push_back(bundlePath(argument));
        } else if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(argument, "--sign") == 0 || std::strcmp(argument, "-s") == 0) {
            if (i + 1 >= argc)
                return usageError("--sign needs an identity");
            if (std::strcmp(argv[++i], "-") != 0)
                return usageError("only the ad-hoc identity \"-\" is supported");
            sign = true;
        } else if (std::strcmp(argument, "--verify") == 0 || std::strcmp(argument, "-v") == 0) {
            verify = true;
        } else if (std::strcmp(argument, "--force") == 0 || std::strcmp(argument, "-f") == 0) {
            force = true;
        } else if (std::strcmp(argument, "--deep") == 0) {
            deep = true;
        } else if (std::strcmp(argument, "--strict") == 0) {
            // Every verification here is strict.
        } else {
            return usageError("unknown option");
        }
    }
    if (sign == verify)
        return usageError("give either --sign or --verify");
    if (bundles.empty())
        return usageError("no bundle given");

    int status = 0;
    for (const std::filesystem::path& bundle : bundles) {
        try {
            if (sign)
                BundleSeal::sign(bundle, force, deep);
            else
                BundleSeal::verify(bundle, deep);
        } catch (const BundleSeal::Failure& failure) {
            std::fprintf(stderr, "%s\n", failure.what());
            status = 1;
        } catch (const std::filesystem::filesystem_error& error) {
            std::fprintf(stderr, "%s: %s\n", bundle.c_str(), error.code().message().c_str());
            status = 1;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", bundle.c_str(), error.what());
            status = 1;
        }
    }
    return status;
}
