#pragma once

#include "CatalogProduct.h"
#include "DeviceIdentity.h"
#include "LauncherLanguage.h"
#include "LicenseSession.h"
#include "SessionTokenStore.h"
#include "TransportOptions.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QString>

#include <optional>

class LicenseAPIError;
class QNetworkAccessManager;
class QNetworkRequest;
class SameHostRedirects;

// The launcher's one account object: the signed-in session, its catalog and the account flags, published on
// the main thread, and the account operations, each of which talks to the service through signed requests.
class LicenseClient final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<LicenseSession> session READ session NOTIFY sessionChanged)
    Q_PROPERTY(QList<CatalogProduct> products READ products NOTIFY productsChanged)
    Q_PROPERTY(bool registrationAvailable READ registrationAvailable NOTIFY registrationAvailableChanged)
    Q_PROPERTY(bool approvalPending READ approvalPending NOTIFY approvalPendingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool onlineVerified READ onlineVerified NOTIFY onlineVerifiedChanged)

public:
    inline static const QString endpointInfoKey = QStringLiteral("QuorVessaAPIEndpoint");

    // The endpoint text, else the launcher's Info.plist value, else the built-in endpoint. It is checked by
    // every request, not here. The transport options are the tests' only way to another proxy or CA.
    explicit LicenseClient(std::optional<QString> endpoint = std::nullopt, QObject* parent = nullptr,
                           const TransportOptions& transportOptions = {});
    ~LicenseClient() override;

    const std::optional<LicenseSession>& session() const { return publishedSession; }
    const QList<CatalogProduct>& products() const { return publishedProducts; }
    bool registrationAvailable() const { return publishedRegistrationAvailable; }
    bool approvalPending() const { return publishedApprovalPending; }
    bool busy() const { return publishedBusy; }
    const std::optional<QString>& errorMessage() const { return publishedErrorMessage; }
    bool onlineVerified() const { return publishedOnlineVerified; }

    QCoro::Task<> bootstrap(LauncherLanguage language);
    QCoro::Task<> login(QString email, QString password);
    QCoro::Task<> register_(QString name, QString email, QString password, LauncherLanguage language);
    QCoro::Task<> refreshSession();
    QCoro::Task<> loadCatalog();
    // Never fails: a failed "logout" request is dropped and the session is cleared anyway.
    QCoro::Task<> logout();
    void clearError();

    // Where the session token is kept; only the service subsystem (and its tests) may replace it.
    SessionTokenStore sessionTokens = SessionTokenStore::keychain();

signals:
    // Announced before every assignment of a published property, even of an equal value.
    void objectWillChange();
    void sessionChanged(const std::optional<LicenseSession>& session);
    void productsChanged(const QList<CatalogProduct>& products);
    void registrationAvailableChanged(bool registrationAvailable);
    void approvalPendingChanged(bool approvalPending);
    void busyChanged(bool busy);
    void errorMessageChanged(const std::optional<QString>& errorMessage);
    void onlineVerifiedChanged(bool onlineVerified);

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };

    // Service error codes after which an authenticated session is no longer good.
    static const QSet<QString>& invalidSessionCodes();
    // "SERVER_RESPONSE": an answer that the client cannot take.
    static LicenseAPIError invalidResponse();

    void adopt(const LicenseSession& session);
    bool acceptRegistration(const LicenseSession& session);
    void clearSession();

    // The signed request road: one exchange with the service, judged into T or exactly one error.
    template <typename T> QCoro::Task<T> request(QString action, QJsonObject fields, bool authenticated);
    QCoro::Task<Answer> send(const QString& action, QJsonObject fields, bool authenticated);
    QCoro::Task<Answer> exchange(QNetworkRequest request, QByteArray body);
    template <typename T> T judge(const Answer& answer, bool authenticated);

    // Announces the assignment, stores the value, then emits the property's own signal.
    template <typename T, typename Signal> void publish(T& property, T value, Signal changed);
    void setSession(const std::optional<LicenseSession>& value);
    void setProducts(const QList<CatalogProduct>& value);
    void setRegistrationAvailable(bool value);
    void setApprovalPending(bool value);
    void setBusy(bool value);
    void setErrorMessage(const std::optional<QString>& value);
    void setOnlineVerified(bool value);

    std::optional<LicenseSession> publishedSession;
    QList<CatalogProduct> publishedProducts;
    bool publishedRegistrationAvailable = false;
    bool publishedApprovalPending = false;
    bool publishedBusy = false;
    std::optional<QString> publishedErrorMessage;
    bool publishedOnlineVerified = false;

    // Set while the client is destroyed: exchanges in flight end with the cancellation error and touch nothing.
    bool closing = false;
    std::optional<QString> token;
    std::optional<DeviceIdentity> device;
    const QString endpoint;
    QNetworkAccessManager* const transport;
    const QSslConfiguration tlsConfiguration;
    SameHostRedirects* const redirects;
};
