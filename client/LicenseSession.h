/*
 * Turns one JSON value into a session record: decode() throws DecodingError on the first missing
 * or wrongly typed field, so callers get a complete session or none.
 */
#pragma once

#include "LicenseState.h"

// The signed-in account as the service returns it.
struct LicenseSession {
    // None when the answer omits it or sends null; adopt() treats empty text the same way.
    std::optional<QString> token;
    QString role;
    QString email;
    QString name;
    bool registered = false;
    LicenseState license;

    static LicenseSession decode(const QJsonValue& value) {
        const WireDecoder::WireObject o(value);
        LicenseSession session;
        session.token = o.optionalText(QStringLiteral("token"));
        session.role = o.text(QStringLiteral("role"));
        session.email = o.text(QStringLiteral("email"));
        session.name = o.text(QStringLiteral("name"));
        session.registered = o.boolean(QStringLiteral("registered"));
        session.license = o.record<LicenseState>(QStringLiteral("license"));
        return session;
    }
};
