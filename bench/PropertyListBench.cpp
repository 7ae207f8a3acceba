// Reads each hostile property list at the size cap in a child process of its own and prints the outcome, the
// best of several reading times and the resident memory the reading added at its peak.
//   property-list-bench [ROUNDS]
#include "PlatformError.h"
#include "PropertyList.h"
#include "support/PropertyListFixture.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace PropertyListFixture;

namespace {

// A field of /proc/self/status, in KiB.
long statusKib(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Lowers the peak resident size to the present one, so the peak after reading is the reading's own.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A list, made only in the child that reads it.
struct Row {
    const char* name;
    QByteArray (*make)();
};

const Row rows[] = {
    {"XML 65,000 deep", [] { return xmlChain(65'000); }},
    {"XML arrays up to the cap", [] { return xmlFilling("<array>", "</array>"); }},
    {"XML dictionary up to the cap", xmlDictionaryFilling},
    {"XML empty items up to the cap", [] { return xmlArrayFilling("<true/>"); }},
    {"XML empty arrays up to the cap", [] { return xmlArrayFilling("<array/>"); }},
    {"XML entities filling one text",
     [] { return xmlList("<string>" + QByteArray("&lt;").repeated(249'000) + "</string>"); }},
    {"XML character references in one text",
     [] { return xmlList("<string>" + QByteArray("&#xFFFF;").repeated(124'000) + "</string>"); }},
    {"XML entities in short texts", [] { return xmlArrayFilling("<string>&lt;&amp;&gt;</string>"); }},
    {"binary 100,000 deep", [] { return binaryChain(100'000); }},
    {"binary shared Boolean at the bound", [] { return sharedBooleans(196'607); }},
    {"binary a million shared items", [] { return sharedBooleans(999'900); }},
    {"binary 24 doubly shared levels over 990 kB", [] { return doublingLevels(24, QByteArray(990'000, 'x')); }},
    {"binary shared text at the bound",
     [] {
         return binaryList({arrayObject(QList<quint32>(251, 1)), textObject(QByteArray(50'000, 't'))});
     }},
    {"binary 90,000 distinct items", [] { return distinctItems(90'000); }},
};

// In the child: makes the list, hands what making it freed back to the system, then reads it `rounds` times.
void measure(const Row& row, int rounds) {
    const QByteArray data = row.make();
    malloc_trim(0);
    resetPeak();
    const long baseKib = statusKib("VmRSS:");
    double best = 1e9;
    bool read = false;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        try {
            const QVariant value = PropertyList::fromData(data);
            read = true;
        } catch (const PlatformError&) {
            read = false;
        }
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%-46s %9lld B  %-7s %9.2f ms %8.1f MiB\n", row.name, qlonglong(data.size()), read ? "read" : "refused",
                best, double(statusKib("VmHWM:") - baseKib) / 1024);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("%-46s %11s  %-7s %12s %12s\n", "list", "size", "outcome", "best time", "peak added");
    for (const Row& row : rows) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            measure(row, rounds);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    return 0;
}
