#pragma once

#include <QString>
#include <optional>

// The components of an absolute or relative URL reference, each as written in the text: nothing is lowered,
// decoded or normalised, so a check sees exactly what the peer will be sent.
struct URLComponents {
    std::optional<QString> scheme;
    std::optional<QString> user;     // present, perhaps empty, whenever the text has a user-info part
    std::optional<QString> password; // present when the user-info part holds a ":"
    std::optional<QString> host;     // without the brackets of an IP literal
    std::optional<QString> port;     // none when absent or empty

    // No port written, or exactly "443": a check takes the port as the peer is sent it, so "0443" is not 443.
    bool hasHTTPSPortOnly() const { return !port || *port == QLatin1String("443"); }

    // None when the text is no RFC 3986 URI reference.
    static std::optional<URLComponents> parse(const QString& text);
    // The reference (absolute or relative) resolved against an absolute base; none when either does not parse.
    static std::optional<QString> resolve(const QString& reference, const QString& base);
};
