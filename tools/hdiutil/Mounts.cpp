#include "Mounts.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The mount table writes space, tab, newline and backslash as three octal digits after a backslash, and every
// other byte as it is.
std::string unescaped(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                text += char(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

} // namespace

std::optional<std::string> Mounts::mountPointPath(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    char resolved[PATH_MAX];
    if (!::realpath(parent.c_str(), resolved))
        return std::nullopt;
    if (name.empty() || name == "." || name == "..") {
        if (!::realpath(trimmed.c_str(), resolved))
            return std::nullopt;
        return std::string(resolved);
    }
    const std::string base(resolved);
    return base == "/" ? "/" + name : base + "/" + name;
}

std::optional<std::string> Mounts::typeMountedAt(const std::string& mountPoint) {
    std::ifstream table("/proc/self/mountinfo");
    std::optional<std::string> type;
    std::string line;
    while (std::getline(table, line)) {
        // Fields are split at single spaces only: the kernel leaves CR, VT and FF in a path as they are.
        std::vector<std::string> words;
        std::istringstream fields(line);
        for (std::string word; std::getline(fields, word, ' ');)
            words.push_back(word);
        // id, parent, device, root, mount point, options, optional fields, "-", type, source, options
        if (words.size() < 7 || unescaped(words[4]) != mountPoint)
            continue;
        for (size_t i = 6; i + 1 < words.size(); ++i) {
            if (words[i] == "-") {
                type = words[i + 1];
                break;
            }
        }
    }
    return type;
}
