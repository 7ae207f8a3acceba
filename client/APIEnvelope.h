#pragma once

#include "APIErrorBody.h"

// The frame of every answer. It draws no conclusion itself; the request road judges it.
template <typename T> struct APIEnvelope {
    bool ok = false;
    std::optional<T> data;
    std::optional<APIErrorBody> error;

    static APIEnvelope decode(const QJsonValue& value) {
        const WireDecoder::WireObject o(value);
        APIEnvelope envelope;
        envelope.ok = o.boolean(QStringLiteral("ok"));
        envelope.data = o.optionalRecord<T>(QStringLiteral("data"));
        envelope.error = o.optionalRecord<APIErrorBody>(QStringLiteral("error"));
        return envelope;
    }
};
