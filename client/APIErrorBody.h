#pragma once

#include "WireDecoder.h"

// The service's error: its code and English message, both passed on unchanged.
struct APIErrorBody {
    QString code;
    QString message;

    static APIErrorBody decode(const QJsonValue& value) {
        const WireDecoder::WireObject o(value);
        return {o.text(QStringLiteral("code")), o.text(QStringLiteral("message"))};
    }
};
