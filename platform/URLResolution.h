#pragma once

#include <QString>
#include <optional>

namespace URLResolution {

// `reference` (absolute or relative) resolved against the absolute URL `base` with uriparser, every component
// kept as written; none when either does not parse.
std::optional<QString> resolve(const QString& base, const QString& reference);

} // namespace URLResolution
