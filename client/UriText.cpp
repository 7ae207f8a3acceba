/*
 * Splits and resolves URI text with uriparser, keeping the spelling of the components. ParsedUri
 * owns the parser's allocations, but its ranges point into the caller's bytes, so those bytes must
 * outlive it.
 */
#include "UriText.h"

#include <uriparser/Uri.h>

#include <memory>

namespace {

struct ParsedUri {
    UriUriA uri{};
    bool valid = false;

    explicit ParsedUri(const QByteArray& text) {
        const char* errorPosition = nullptr;
        valid = uriParseSingleUriA(&uri, text.constData(), &errorPosition) == URI_SUCCESS;
    }
    ~ParsedUri() {
        // Only a successful parse leaves members to free here.
        if (valid)
            uriFreeUriMembersA(&uri);
    }
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;
};

// A null start means the component was not written, which differs from one written but empty: that
// gives empty text.
std::optional<QString> component(const UriTextRangeA& range) {
    if (!range.first)
        return std::nullopt;
    return QString::fromUtf8(range.first, range.afterLast - range.first);
}

} // namespace

std::optional<UriText> UriText::parse(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const ParsedUri parsed(bytes);
    if (!parsed.valid)
        return std::nullopt;
    return UriText{component(parsed.uri.scheme), component(parsed.uri.userInfo), component(parsed.uri.hostText),
                   component(parsed.uri.portText)};
}

std::optional<QString> UriText::resolve(const QString& reference, const QString& base) {
    const QByteArray referenceBytes = reference.toUtf8();
    const QByteArray baseBytes = base.toUtf8();
    const ParsedUri relative(referenceBytes);
    const ParsedUri absolute(baseBytes);
    if (!relative.valid || !absolute.valid)
        return std::nullopt;
    // The result may share ranges with both inputs, so it is turned into text before they go. For
    // example, "next.php" against the path "/api/index.php" gives "/api/next.php".
    UriUriA resolved{};
    if (uriAddBaseUriA(&resolved, &relative.uri, &absolute.uri) != URI_SUCCESS) {
        uriFreeUriMembersA(&resolved);
        return std::nullopt;
    }
    std::optional<QString> result;
    int length = 0;
    if (uriToStringCharsRequiredA(&resolved, &length) == URI_SUCCESS) {
        // The required length leaves out the terminator: 20 characters need a buffer of 21.
        QByteArray text(length + 1, '\0');
        if (uriToStringA(text.data(), &resolved, length + 1, nullptr) == URI_SUCCESS)
            result = QString::fromUtf8(text.constData());
    }
    uriFreeUriMembersA(&resolved);
    return result;
}
