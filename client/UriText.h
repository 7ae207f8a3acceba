#pragma once

#include <QString>
#include <optional>

// A URL's components exactly as written. QUrl lower-cases scheme and host, which exact checks must not see.
struct UriText {
    std::optional<QString> scheme;
    std::optional<QString> userInfo;
    std::optional<QString> host; // without the brackets of an IP literal
    std::optional<QString> port;

    // None when the text is no URI reference at all.
    static std::optional<UriText> parse(const QString& text);
    // The reference resolved against an absolute base; none when either does not parse.
    static std::optional<QString> resolve(const QString& reference, const QString& base);
};
