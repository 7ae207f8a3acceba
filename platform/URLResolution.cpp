/*
 * Resolves a URL reference against an absolute base: both texts are parsed, uriparser joins them,
 * and the result is written back as text. A failure at one of these steps gives none, and
 * ParsedUri frees what was built on each way out.
 */
#include "URLResolution.h"

#include <QByteArray>
#include <uriparser/Uri.h>

namespace {

// One uriparser structure, freed with its owner.
struct ParsedUri {
    UriUriA uri{};
    bool valid = false;
    ParsedUri() = default;
    // A copy would free the same members a second time.
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;
    ~ParsedUri() {
        if (valid)
            uriFreeUriMembersA(&uri);
    }
};

bool parse(ParsedUri& parsed, const QByteArray& text) {
    const char* errorPosition = nullptr;
    parsed.valid = uriParseSingleUriExA(&parsed.uri, text.constData(), text.constData() + text.size(),
                                        &errorPosition) == URI_SUCCESS;
    return parsed.valid;
}

} // namespace

namespace URLResolution {

std::optional<QString> resolve(const QString& base, const QString& reference) {
    const QByteArray baseText = base.toUtf8();
    const QByteArray referenceText = reference.toUtf8();
    ParsedUri parsedBase;
    ParsedUri parsedReference;
    // A base without a scheme is itself relative, so it is refused even though it parses.
    if (!parse(parsedBase, baseText) || !parsedBase.uri.scheme.first || !parse(parsedReference, referenceText))
        return std::nullopt;
    ParsedUri absolute;
    absolute.valid = uriAddBaseUriA(&absolute.uri, &parsedReference.uri, &parsedBase.uri) == URI_SUCCESS;
    int length = 0;
    if (!absolute.valid || uriToStringCharsRequiredA(&absolute.uri, &length) != URI_SUCCESS)
        return std::nullopt;
    // The required length leaves out the terminating NUL that uriToStringA writes, hence one byte
    // more here and the truncation afterwards.
    QByteArray text(length + 1, '\0');
    if (uriToStringA(text.data(), &absolute.uri, length + 1, nullptr) != URI_SUCCESS)
        return std::nullopt;
    text.truncate(length);
    return QString::fromUtf8(text);
}

} // namespace URLResolution
