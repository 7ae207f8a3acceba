/*
 * Splits a URL reference with uriparser and copies its parts into strings of their own. A null
 * range becomes none, while an empty one becomes an empty string, except for the port.
 */
#include "URLComponents.h"

#include <uriparser/Uri.h>

namespace {

std::optional<QString> rangeText(const UriTextRangeA& range) {
    if (!range.first || !range.afterLast)
        return std::nullopt;
    return QString::fromUtf8(range.first, range.afterLast - range.first);
}

} // namespace

std::optional<URLComponents> URLComponents::parse(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    UriUriA uri;
    const char* errorPosition = nullptr;
    if (uriParseSingleUriExA(&uri, bytes.constData(), bytes.constData() + bytes.size(), &errorPosition) != URI_SUCCESS)
        return std::nullopt;

    URLComponents components;
    components.scheme = rangeText(uri.scheme);
    components.host = rangeText(uri.hostText);
    if (const std::optional<QString> port = rangeText(uri.portText); port && !port->isEmpty())
        components.port = port;
    if (const std::optional<QString> userInfo = rangeText(uri.userInfo)) {
        // The first colon divides the two: "a:b:c" gives user "a" and password "b:c".
        const qsizetype colon = userInfo->indexOf(u':');
        components.user = colon < 0 ? *userInfo : userInfo->left(colon);
        if (colon >= 0)
            components.password = userInfo->mid(colon + 1);
    }
    // The ranges are read through uri, so freeing comes after the last copy.
    uriFreeUriMembersA(&uri);
    return components;
}
