#pragma once

#include "SystemProbe.h"

// A machine whose processor, name and identifier a test sets.
struct FixedSystemProbe final : SystemProbe {
    std::optional<int> arm64;
    std::optional<QString> name = QStringLiteral("Studio/Lab");
    std::optional<QString> identifier = QStringLiteral("device-0123");
    std::optional<int> arm64Flag() const override { return arm64; }
    std::optional<QString> computerName() const override { return name; }
    std::optional<QString> machineIdentifier() const override { return identifier; }
};
