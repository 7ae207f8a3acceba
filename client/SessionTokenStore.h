#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// Where the client keeps its session token: three operations bound to one keychain item.
struct SessionTokenStore {
    std::function<std::optional<QByteArray>()> read;
    std::function<void(const QByteArray&)> write;
    std::function<void()> delete_;

    inline static const QString account = QStringLiteral("session-token");
    // The "session-token" item of the launcher's keychain service.
    static SessionTokenStore keychain();
};
