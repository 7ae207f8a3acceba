/*
 * Fills in the launcher's system errors; each factory fixes the domain, and cancellation has one
 * constant code.
 */
#include "PlatformError.h"

#include <cstring>

PlatformError::PlatformError(Domain domain, int code, QString description, QVariantMap userInfo)
    : domain(domain), code(code), description(std::move(description)), info(std::move(userInfo)) {}

// For ENOENT and the path /a/b the text is "/a/b: " and the system's reason. An empty path leaves
// the reason alone, though userInfo still has the path entry.
PlatformError PlatformError::fromErrno(int errnoValue, const QString& path) {
    const QString reason = QString::fromLocal8Bit(std::strerror(errnoValue));
    const QString text = path.isEmpty() ? reason : QStringLiteral("%1: %2").arg(path, reason);
    return PlatformError(Domain::File, errnoValue, text, {{QStringLiteral("path"), path}});
}

PlatformError PlatformError::cancelled() {
    return PlatformError(Domain::Cancelled, -999, QStringLiteral("The operation was cancelled."));
}

PlatformError PlatformError::urlLoading(int networkError, const QString& description) {
    return PlatformError(Domain::UrlLoading, networkError, description);
}
