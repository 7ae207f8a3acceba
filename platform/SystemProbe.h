#pragma once

#include <QString>
#include <optional>

// What the launcher asks of the machine it runs on. Tests install a probe with fixed answers.
class SystemProbe {
public:
    virtual ~SystemProbe() = default;

    // The platform's "hw.optional.arm64" value: 1 on an ARM64 processor, none where the name does not exist.
    virtual std::optional<int> arm64Flag() const;
    // The computer's name as the user set it, or none when the system reports none.
    virtual std::optional<QString> computerName() const;
    // A stable identifier of this machine for this application, never the raw machine id.
    virtual std::optional<QString> machineIdentifier() const;

    static const SystemProbe& current();
    // Installs a replacement (not owned); nullptr restores the real machine.
    static void install(const SystemProbe* replacement);
};
