#pragma once

#include "TransportOptions.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>

// Network stacks that write nothing to disk: cookies live in memory for the session, no cache, no stored
// credentials.
namespace EphemeralNetwork {

// A manager in the calling thread, with the proxy of the options or the system's proxy settings.
QNetworkAccessManager* makeManager(const TransportOptions& options, QObject* parent = nullptr);

// The TLS settings every request carries: peer verification on, the system CAs plus the extra ones.
QSslConfiguration tlsConfiguration(const TransportOptions& options);

} // namespace EphemeralNetwork
