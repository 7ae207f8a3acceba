#pragma once

#include "DemoAccounts.h"
#include "DemoImage.h"
#include "LoopbackService.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>

class QLocalServer;

// A local stand-in for the maker's account service: the six actions of the launcher's protocol over the
// loopback TLS service, every request's signature, timestamp and nonce checked, and the demo installer image.
class DemoService final : public QObject {
    Q_OBJECT

public:
    // Listens at `port` (0: a free one) with the CA kept in `stateDirectory` ("ca.pem"), so that a restarted
    // service is the same to its clients; writes "proxy" (host:port) and, once everything listens, "ready" there.
    DemoService(const QString& stateDirectory, const DemoImage& image, bool autoApprove, quint16 port = 0,
                QObject* parent = nullptr);

    // Holds each download's answer this long, so that a walkthrough sees the installation under way.
    void setDownloadDelay(int milliseconds) { downloadDelayMs = milliseconds; }
    ~DemoService() override;

    // The control socket's name inside the state directory; "approve EMAIL" approves an account.
    static QString controlSocketPath(const QString& stateDirectory);

    // The loopback service underneath, for the proxy, the CA and the requests received.
    const LoopbackService& service() const { return loopback; }

private:
    LoopbackService::Response answer(const LoopbackService::Request& request);
    LoopbackService::Response answerAction(const LoopbackService::Request& request);
    // Throws a refusal unless the signature verifies, the timestamp is current and the nonce is new.
    void checkSigned(const LoopbackService::Request& request);
    QJsonObject perform(const QString& action, const QJsonObject& body, const LoopbackService::Request& request);

    QJsonObject sessionRecord(const DemoAccounts::Account& account, const std::optional<QString>& token) const;
    QJsonObject catalog() const;
    void takeControlCommand();

    LoopbackService loopback;
    DemoAccounts accounts;
    const DemoImage image;
    const QString downloadPath;
    QHash<QByteArray, qint64> seenNonces; // nonce → timestamp, pruned once outside the window
    QLocalServer* control;
    int downloadDelayMs = 0;
};
