#include "URLComponents.h"

#include <uriparser/Uri.h>

namespace {

// A parsed URI that owns its text (uriparser's ranges point into it) and frees what uriparser allocated.
struct ParsedUri {
    const QByteArray text;
    UriUriA uri{};
    bool valid = false;

    explicit ParsedUri(QByteArray bytes) : text(std::move(bytes)) {
        const char* errorPosition = nullptr;
        valid =
            uriParseSingleUriExA(&uri, text.constData(), text.constData() + text.size(), &errorPosition) == URI_SUCCESS;
    }
    ~ParsedUri() {
        if (valid)
            uriFreeUriMembersA(&uri);
    }
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;
};

std::optional<QString> rangeText(const UriTextRangeA& range) {
    if (!range.first || !range.afterLast)
        return std::nullopt;
    return QString::fromUtf8(range.first, range.afterLast - range.first);
}

} // namespace

std::optional<URLComponents> URLComponents::parse(const QString& text) {
    const ParsedUri parsed(text.toUtf8());
    if (!parsed.valid)
        return std::nullopt;
    const UriUriA& uri = parsed.uri;

    URLComponents components;
    components.scheme = rangeText(uri.scheme);
    components.host = rangeText(uri.hostText);
    if (const std::optional<QString> port = rangeText(uri.portText); port && !port->isEmpty())
        components.port = port;
    if (const std::optional<QString> userInfo = rangeText(uri.userInfo)) {
        const qsizetype colon = userInfo->indexOf(u':');
        components.user = colon < 0 ? *userInfo : userInfo->left(colon);
        if (colon >= 0)
            components.password = userInfo->mid(colon + 1);
    }
    return components;
}

std::optional<QString> URLComponents::resolve(const QString& reference, const QString& base) {
    const ParsedUri relative(reference.toUtf8());
    const ParsedUri absolute(base.toUtf8());
    if (!relative.valid || !absolute.valid)
        return std::nullopt;
    UriUriA resolved{};
    if (uriAddBaseUriA(&resolved, &relative.uri, &absolute.uri) != URI_SUCCESS) {
        uriFreeUriMembersA(&resolved);
        return std::nullopt;
    }
    std::optional<QString> result;
    int length = 0;
    if (uriToStringCharsRequiredA(&resolved, &length) == URI_SUCCESS) {
        QByteArray text(length + 1, '\0');
        if (uriToStringA(text.data(), &resolved, length + 1, nullptr) == URI_SUCCESS)
            result = QString::fromUtf8(text.constData());
    }
    uriFreeUriMembersA(&resolved);
    return result;
}
