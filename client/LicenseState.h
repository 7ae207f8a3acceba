#pragma once

#include "WireDecoder.h"

// The account's status record; "pending" waits for an administrator, "active" is approved.
struct LicenseState {
    QString status;

    static LicenseState decode(const QJsonValue& value) {
        const WireDecoder::WireObject o(value);
        return {o.text(QStringLiteral("status"))};
    }
};
