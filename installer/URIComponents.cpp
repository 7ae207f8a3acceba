/*
 * Parses and resolves URIs with uriparser and copies the outcome into URIComponents values. parse
 * and resolve both end in components, which refuses a URI without a scheme and turns uriparser's
 * pointer ranges into strings of their own. That has to happen while the ParsedUri objects and the
 * input text still exist.
 */
#include "URIComponents.h"

#include <uriparser/Uri.h>

namespace {

QString rangeText(const UriTextRangeA& range) {
    if (!range.first)
        return {};
    return QString::fromUtf8(range.first, range.afterLast - range.first);
}

// Owns one parsed or resolved uriparser structure.
struct ParsedUri {
    UriUriA uri{};
    bool valid = false;
    ParsedUri() = default;
    // Not copyable, because two copies would free the same members twice.
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;
    ~ParsedUri() {
        if (valid)
            uriFreeUriMembersA(&uri);
    }
};

bool parseInto(ParsedUri& parsed, const QByteArray& text) {
    const char* errorPos = nullptr;
    parsed.valid =
        uriParseSingleUriExA(&parsed.uri, text.constData(), text.constData() + text.size(), &errorPos) == URI_SUCCESS;
    return parsed.valid;
}

std::optional<URIComponents> components(const UriUriA& uri) {
    if (!uri.scheme.first)
        return std::nullopt;
    int length = 0;
    if (uriToStringCharsRequiredA(&uri, &length) != URI_SUCCESS)
        return std::nullopt;
    // The required length leaves out the terminating zero: a URI of 20 characters needs 21 bytes,
    // and truncate then drops the extra one.
    QByteArray text(length + 1, '\0');
    if (uriToStringA(text.data(), &uri, length + 1, nullptr) != URI_SUCCESS)
        return std::nullopt;
    text.truncate(length);

    URIComponents result;
    result.text = text;
    result.scheme = rangeText(uri.scheme);
    result.host = rangeText(uri.hostText);
    result.hasUserInfo = uri.userInfo.first != nullptr;
    const QString port = rangeText(uri.portText);
    if (!port.isEmpty())
        result.port = port;
    return result;
}

} // namespace

std::optional<URIComponents> URIComponents::parse(const QByteArray& text) {
    ParsedUri parsed;
    if (!parseInto(parsed, text))
        return std::nullopt;
    return components(parsed.uri);
}

std::optional<URIComponents> URIComponents::resolve(const QByteArray& reference) const {
    ParsedUri base;
    ParsedUri relative;
    if (!parseInto(base, text) || !parseInto(relative, reference))
        return std::nullopt;
    // Declared last and so freed first, while the two structures it was built from still exist.
    ParsedUri absolute;
    absolute.valid = uriAddBaseUriA(&absolute.uri, &relative.uri, &base.uri) == URI_SUCCESS;
    if (!absolute.valid)
        return std::nullopt;
    return components(absolute.uri);
}
