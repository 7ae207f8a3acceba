#pragma once

#include "LauncherError.h"

// The launcher's own failures and the service's errors: a machine-readable code and the user's sentence.
class LicenseAPIError final : public LauncherError {
public:
    LicenseAPIError(QString code, QString message) : code(std::move(code)), message(std::move(message)) {}

    QString code;
    QString message;

    QString localizedDescription() const override { return message; }
};
