#pragma once

#include <QString>

// Fixed values of the account service and the product, shared by the client, the installer and the views.
namespace ServiceSettings {

inline const QString officialHost = QStringLiteral("account.quorvessa.example");
inline const QString builtInEndpoint = QStringLiteral("https://account.quorvessa.example/api/v1/index.php");
inline const QString keychainService = QStringLiteral("example.quorvessa.launcher");
inline const QString productBundleIdentifier = QStringLiteral("example.quorvessa.app");
inline const QString productWebPage = QStringLiteral("https://account.quorvessa.example/");

} // namespace ServiceSettings
