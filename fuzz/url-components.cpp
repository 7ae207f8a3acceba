// URL text from outside (a catalog entry's address, a redirect's Location): its components, and the
// reference resolved against a base. The input is "REFERENCE\nBASE"; without a line break the base is the
// service's endpoint.
#include "URLComponents.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The components are the text as written, so each must appear in it.
void requireWithin(const std::optional<URLComponents>& components, const QString& text) {
    if (!components)
        return;
    for (const std::optional<QString>& part :
         {components->scheme, components->user, components->password, components->host, components->port}) {
        if (part && !text.contains(*part))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = text.indexOf(u'\n');
    const QString reference = split < 0 ? text : text.left(split);
    const QString base =
        split < 0 ? QStringLiteral("https://account.quorvessa.example/api/v1/index.php") : text.mid(split + 1);
    requireWithin(URLComponents::parse(reference), reference);
    requireWithin(URLComponents::parse(base), base);
    if (const std::optional<QString> resolved = URLComponents::resolve(reference, base))
        requireWithin(URLComponents::parse(*resolved), *resolved);
    return 0;
}
