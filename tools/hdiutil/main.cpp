// hdiutil: disk images as read-only squashfs volumes mounted in user space.
//   hdiutil attach IMAGE [-readonly] [-nobrowse] [-noautoopen] -mountpoint DIR [-plist]
//   hdiutil detach [-force] DIR
//   hdiutil create -srcfolder DIR IMAGE
// Exits 0 on success and 1 on any failure, with one line on standard error saying why.

#include "ChildProcess.h"
#include "Mounts.h"
#include "PropertyList.h"

#include <QFile>
#include <QVariantList>
#include <QVariantMap>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr char usage[] = "usage: hdiutil attach IMAGE [-readonly] [-nobrowse] [-noautoopen] -mountpoint DIR [-plist]\n"
                         "       hdiutil detach [-force] DIR\n"
                         "       hdiutil create -srcfolder DIR IMAGE\n";

// Mounting and unmounting wait on the kernel and a daemon: they must end even when those do not answer.
constexpr auto mountLimit = 60s;
constexpr auto unmountLimit = 30s;
const std::string volumeType = "fuse.squashfuse";

int usageError(const char* what) {
    std::fprintf(stderr, "hdiutil: %s\n%s", what, usage);
    return 1;
}

int failure(const char* verb, const std::string& what) {
    std::fprintf(stderr, "hdiutil: %s failed - %s\n", verb, what.c_str());
    return 1;
}

std::string errnoText(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

// Why a helper run did not succeed, or an empty text when it did.
std::string helperFailure(const ChildProcess::Outcome& outcome, const std::string& helper, const char* package,
                          std::chrono::seconds limit) {
    if (!outcome.started)
        return helper + " could not be started (" + outcome.error + "; it is part of the " + package + " package)";
    if (outcome.timedOut)
        return helper + " did not finish within " + std::to_string(limit.count()) + " seconds";
    if (outcome.status != 0)
        return helper + " failed with status " + std::to_string(outcome.status);
    return {};
}

bool isMountedVolume(const std::string& mountPoint) {
    return Mounts::typeMountedAt(mountPoint) == volumeType;
}

// Whether an XML property list can name the path exactly. XML 1.0 text holds no C0 control but tab, line feed
// and carriage return, not even as a character reference; its readers turn a raw carriage return into a line feed;
// and it is Unicode, so bytes that are not UTF-8 have no form in it at all.
bool fitsPropertyList(const std::string& path) {
    for (const char byte : path)
        if (byte >= 0 && byte < 0x20 && byte != '\t' && byte != '\n')
            return false;
    const QByteArray bytes = QByteArray::fromStdString(path);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// A verb's arguments: the options given with their values, the flags given, and the one operand.
struct Arguments {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::string operand;
};

// None, after the usage message, when an option is unknown, lacks its value, or the operand is missing or repeated.
std::optional<Arguments> parse(const std::vector<std::string>& arguments, const std::set<std::string>& valueOptions,
                               const std::set<std::string>& flagOptions) {
    Arguments parsed;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (valueOptions.count(argument)) {
            if (++i == arguments.size() || arguments[i].empty()) {
                usageError((argument + " needs a value").c_str());
                return std::nullopt;
            }
            parsed.values[argument] = arguments[i];
        } else if (flagOptions.count(argument)) {
            parsed.flags.insert(argument);
        } else if (!argument.empty() && argument[0] == '-') {
            usageError(("unknown option " + argument).c_str());
            return std::nullopt;
        } else if (parsed.operand.empty() && !argument.empty()) {
            parsed.operand = argument;
        } else {
            usageError("give one operand");
            return std::nullopt;
        }
    }
    for (const std::string& option : valueOptions) {
        if (!parsed.values.count(option)) {
            usageError((option + " is missing").c_str());
            return std::nullopt;
        }
    }
    if (parsed.operand.empty()) {
        usageError("the operand is missing");
        return std::nullopt;
    }
    return parsed;
}

// Why `path` is no directory one can use, or an empty text.
std::string directoryProblem(const std::string& path) {
    struct stat attributes;
    if (::stat(path.c_str(), &attributes) != 0)
        return errnoText(path, errno);
    if (!S_ISDIR(attributes.st_mode))
        return path + " is not a directory";
    return {};
}

int attach(const std::vector<std::string>& arguments) {
    // Volumes are always read-only, never shown and never opened: those flags change nothing.
    const std::optional<Arguments> parsed =
        parse(arguments, {"-mountpoint"}, {"-plist", "-readonly", "-nobrowse", "-noautoopen"});
    if (!parsed)
        return 1;
    const std::string& image = parsed->operand;
    const std::string& mountPointArgument = parsed->values.at("-mountpoint");

    struct stat attributes;
    if (::stat(image.c_str(), &attributes) != 0)
        return failure("attach", errnoText(image, errno));
    if (!S_ISREG(attributes.st_mode))
        return failure("attach", image + " is not a disk image file");
    if (const std::string problem = directoryProblem(mountPointArgument); !problem.empty())
        return failure("attach", problem);
    const std::optional<std::string> mountPoint = Mounts::mountPointPath(mountPointArgument);
    if (!mountPoint)
        return failure("attach", errnoText(mountPointArgument, errno));
    // Refused before mounting, so that no volume is left that the caller was never told of.
    if (parsed->flags.count("-plist") && !fitsPropertyList(*mountPoint))
        return failure("attach", *mountPoint + " cannot be named in a property list (control characters or bytes "
                                               "that are not UTF-8)");
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0)
        return failure("attach", "FUSE is not available here (" + errnoText("/dev/fuse", errno) + ")");
    ::close(fuse);

    const ChildProcess::Outcome mounted = ChildProcess::run({"squashfuse", "-o", "ro", image, *mountPoint}, mountLimit);
    if (const std::string why = helperFailure(mounted, "squashfuse", "squashfuse", mountLimit); !why.empty())
        return failure("attach", why);
    if (!isMountedVolume(*mountPoint))
        return failure("attach", "no volume is mounted at " + *mountPoint);

    if (parsed->flags.count("-plist")) {
        const QVariantMap entity{{QStringLiteral("mount-point"), QFile::decodeName(mountPoint->c_str())},
                                 {QStringLiteral("volume-kind"), QStringLiteral("squashfs")}};
        const QByteArray xml =
            PropertyList::toXml(QVariantMap{{QStringLiteral("system-entities"), QVariantList{entity}}});
        std::fwrite(xml.constData(), 1, size_t(xml.size()), stdout);
    } else {
        std::printf("%s\n", mountPoint->c_str());
    }
    return 0;
}

int detach(const std::vector<std::string>& arguments) {
    const std::optional<Arguments> parsed = parse(arguments, {}, {"-force"});
    if (!parsed)
        return 1;
    const bool force = parsed->flags.count("-force");
    const std::string& directory = parsed->operand;

    const std::optional<std::string> mountPoint = Mounts::mountPointPath(directory);
    if (!mountPoint)
        return failure("detach", errnoText(directory, errno));
    const std::optional<std::string> type = Mounts::typeMountedAt(*mountPoint);
    if (!type)
        return failure("detach", *mountPoint + " is not a mounted volume");
    // Only the volumes this tool attaches are ever unmounted by it.
    if (*type != volumeType)
        return failure("detach", *mountPoint + " is not a disk image volume");

    // A forced detach unmounts lazily: the volume leaves the directory tree at once, even while in use.
    const ChildProcess::Outcome unmounted =
        ChildProcess::run({"fusermount3", force ? "-uz" : "-u", *mountPoint}, unmountLimit);
    const std::string why = helperFailure(unmounted, "fusermount3", "fuse3", unmountLimit);
    if (isMountedVolume(*mountPoint))
        return failure("detach", *mountPoint + " is still mounted" + (why.empty() ? "" : ": " + why));
    return 0;
}

int create(const std::vector<std::string>& arguments) {
    const std::optional<Arguments> parsed = parse(arguments, {"-srcfolder"}, {});
    if (!parsed)
        return 1;
    const std::string& source = parsed->values.at("-srcfolder");
    const std::string& image = parsed->operand;

    if (const std::string problem = directoryProblem(source); !problem.empty())
        return failure("create", problem);
    struct stat attributes;
    if (::lstat(image.c_str(), &attributes) == 0)
        return failure("create", image + " already exists");

    const ChildProcess::Outcome made =
        ChildProcess::run({"mksquashfs", source, image, "-quiet", "-no-progress", "-noappend"}, std::nullopt);
    if (const std::string why = helperFailure(made, "mksquashfs", "squashfs-tools", {}); !why.empty()) {
        ::unlink(image.c_str());
        return failure("create", why);
    }
    std::printf("created: %s\n", image.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usageError("no verb given");
    const std::string verb = argv[1];
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    if (verb == "attach")
        return attach(arguments);
    if (verb == "detach")
        return detach(arguments);
    if (verb == "create")
        return create(arguments);
    return usageError(("unknown verb " + verb).c_str());
}
