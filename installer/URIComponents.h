#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A URI's components exactly as written, read with uriparser: scheme and host keep their letter case.
struct URIComponents {
    QByteArray text;
    QString scheme;
    QString host;
    bool hasUserInfo = false;
    // None when the URI gives no port (or an empty one).
    std::optional<QString> port;

    // None unless `text` is an absolute URI.
    static std::optional<URIComponents> parse(const QByteArray& text);
    // `reference` (absolute or relative) resolved against this URI; none when it does not parse.
    std::optional<URIComponents> resolve(const QByteArray& reference) const;
};
