/*
 * Reads the start-up answer field by field through one WireObject into a plain value that holds no
 * logic of its own.
 */
#pragma once

#include "WireDecoder.h"

// The service's start-up settings for this launcher.
struct BootstrapResponse {
    bool registrationAvailable = false;
    QString serverTime;
    // Stays optional so that an answer without this flag is not mistaken for false.
    std::optional<bool> approvalPending;

    static BootstrapResponse decode(const QJsonValue& value) {
        const WireDecoder::WireObject o(value);
        BootstrapResponse response;
        response.registrationAvailable = o.boolean(QStringLiteral("registrationAvailable"));
        response.serverTime = o.text(QStringLiteral("serverTime"));
        response.approvalPending = o.optionalBoolean(QStringLiteral("approvalPending"));
        return response;
    }
};
