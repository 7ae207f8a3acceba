#pragma once

#include "LauncherError.h"

// An error raised by the system underneath the launcher: transport, files, processes, property lists,
// cancellation and cryptography. It passes through the launcher's layers unchanged.
class PlatformError final : public LauncherError {
public:
    enum class Domain { UrlLoading, File, Process, PropertyList, Cancelled, Crypto };

    PlatformError(Domain domain, int code, QString description, QVariantMap userInfo = {});

    // A file-system failure from an errno value, with the path it concerned.
    static PlatformError fromErrno(int errnoValue, const QString& path);
    static PlatformError cancelled();
    // A transport failure; the code is Qt's QNetworkReply::NetworkError value.
    static PlatformError urlLoading(int networkError, const QString& description);

    Domain domain;
    int code;
    QString description;
    QVariantMap info;

    QString localizedDescription() const override { return description; }
    QVariantMap userInfo() const override { return info; }
};
