/*
 * Serves the launcher's protocol from accounts in memory and one disk image. LoopbackService hands
 * each request to answer, which serves the download itself and passes API posts to answerAction;
 * there checkSigned runs first, then perform, and the result or the thrown ServiceRefusal is
 * wrapped in a JSON envelope. A second entrance, the control socket, approves accounts in the same
 * table, so a waiting user can sign in without a restart. Accounts, sessions and nonces are lost
 * with the object.
 */
#include "DemoService.h"
#include "ServiceSettings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

#include <stdexcept>

namespace {

const QByteArray endpointPath = "/api/v1/index.php";
// Applies in both directions, to clocks that run behind and ahead, and also sets how long a nonce
// is remembered.
constexpr qint64 timestampWindowSeconds = 300;
constexpr int minimumPasswordCharacters = 12;

// A refusal carried through `perform` as an exception, so every action reads as its straight steps.
struct ServiceRefusal {
    int status;
    QString code;
    QString message;
};

// The payload sits under "data"; the empty result of a logout still gives {"data":{},"ok":true}.
LoopbackService::Response envelope(const QJsonObject& data) {
    const QJsonObject body{{QStringLiteral("ok"), true}, {QStringLiteral("data"), data}};
    return LoopbackService::Response::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

LoopbackService::Response errorEnvelope(int status, const QString& code, const QString& message) {
    const QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    const QJsonObject body{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
    return LoopbackService::Response::json(QJsonDocument(body).toJson(QJsonDocument::Compact), status);
}

void writeStateFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A missing key and a value that is not a string both come back as an empty string, so the checks
// in perform handle them alike.
QString text(const QJsonObject& body, const char* key) {
    return body.value(QLatin1String(key)).toString();
}

// Asks for exactly one @ with something on both sides: "a@b" passes, "@b", "a@" and "a@b@c" do
// not. Refusing spaces also keeps an address a single word in the control command.
bool plausibleEmail(const QString& email) {
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at > 0 && at == email.lastIndexOf(QLatin1Char('@')) && at < email.size() - 1 &&
           !email.contains(QLatin1Char(' ')) && email.size() <= 254;
}

} // namespace

DemoService::DemoService(const QString& stateDirectory, const DemoImage& image, bool autoApprove, quint16 port,
                         QObject* parent)
    : QObject(parent), loopback(TestCertificateAuthority::kept(stateDirectory, LoopbackService::host), port),
      accounts(autoApprove), image(image),
      downloadPath(QStringLiteral("/downloads/") + QFileInfo(image.path).fileName()), control(new QLocalServer(this)) {
    loopback.setHandler([this](const LoopbackService::Request& request) { return answer(request); });

    const QString socketPath = controlSocketPath(stateDirectory);
    // A socket file left by a process that was killed would make listen fail on Unix.
    QLocalServer::removeServer(socketPath);
    // Access options take effect only when set before listen; this one admits the user running the
    // service.
    control->setSocketOptions(QLocalServer::UserAccessOption);
    if (!control->listen(socketPath))
        throw std::runtime_error("cannot listen on " + socketPath.toStdString());
    connect(control, &QLocalServer::newConnection, this, &DemoService::takeControlCommand);

    // The port is asked of the service because the constructor may have been given 0. This file
    // comes before "ready", so whoever waits for that one finds the address complete.
    writeStateFile(stateDirectory + QStringLiteral("/proxy"),
                   QByteArray("127.0.0.1:") + QByteArray::number(loopback.proxyPort()));
    writeStateFile(stateDirectory + QStringLiteral("/ready"), "ready\n");
}

DemoService::~DemoService() = default;

QString DemoService::controlSocketPath(const QString& stateDirectory) {
    return stateDirectory + QStringLiteral("/control");
}

LoopbackService::Response DemoService::answer(const LoopbackService::Request& request) {
    // The query string plays no part in choosing the answer.
    const QByteArray path = request.target.split('?').first();
    if (request.method == "GET" && path == downloadPath.toUtf8()) {
        LoopbackService::Response response;
        response.headers = {{"Content-Type", "application/octet-stream"}};
        // The response names the file and does not hold its bytes. The delay is set on this answer
        // alone, so API calls are not slowed.
        response.bodyFile = image.path;
        response.delayMs = downloadDelayMs;
        return response;
    }
    if (request.method == "POST" && path == endpointPath)
        return answerAction(request);
    return errorEnvelope(404, QStringLiteral("NOT_FOUND"), QStringLiteral("There is nothing at this address."));
}

LoopbackService::Response DemoService::answerAction(const LoopbackService::Request& request) {
    try {
        // Runs before the body is parsed, so a refused request never reaches the accounts.
        // Exceptions other than ServiceRefusal pass on to the caller.
        checkSigned(request);
        const QJsonObject body = request.json();
        return envelope(perform(text(body, "action"), body, request));
    } catch (const ServiceRefusal& refusal) {
        return errorEnvelope(refusal.status, refusal.code, refusal.message);
    }
}

void DemoService::checkSigned(const LoopbackService::Request& request) {
    if (!request.signatureValid)
        throw ServiceRefusal{401, QStringLiteral("SIGNATURE_INVALID"),
                             QStringLiteral("The request's signature does not verify.")};
    bool numeric = false;
    // A missing or malformed header leaves numeric false and is refused like an old one. A
    // difference of 300 seconds still passes, 301 does not.
    const qint64 timestamp = request.header("X-Quor-Timestamp").toLongLong(&numeric);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (!numeric || qAbs(now - timestamp) > timestampWindowSeconds)
        throw ServiceRefusal{401, QStringLiteral("REQUEST_EXPIRED"),
                             QStringLiteral("The request's time is too far from the service's clock.")};
    // Forgetting these nonces loses nothing, as a repeat with the same timestamp already fails the
    // window check above. At time 1000 an entry of 699 goes and one of 700 stays.
    for (auto it = seenNonces.begin(); it != seenNonces.end();)
        it = qAbs(now - it.value()) > timestampWindowSeconds ? seenNonces.erase(it) : std::next(it);
    const QByteArray nonce = request.header("X-Quor-Nonce");
    if (seenNonces.contains(nonce))
        throw ServiceRefusal{401, QStringLiteral("NONCE_REUSED"), QStringLiteral("This request was already received.")};
    // Recorded only after the other checks, so a request refused for its signature or time does
    // not use up its nonce. One that perform refuses later does.
    seenNonces.insert(nonce, timestamp);
}

QJsonObject DemoService::perform(const QString& action, const QJsonObject& body,
                                 const LoopbackService::Request& request) {
    const QByteArray device = request.header("X-Quor-Device");
    // Run only by the actions that need a session. A missing prefix, an unknown token and a token
    // from another device give the same refusal. The token is returned too, because session
    // repeats it and logout revokes it.
    const auto signedIn = [&]() -> std::pair<DemoAccounts::Account, QString> {
        const QByteArray authorization = request.header("Authorization");
        // sizeof counts the closing null, so 8 - 1 skips the seven characters of the prefix.
        const QString token = QString::fromUtf8(authorization.mid(int(sizeof("Bearer ")) - 1));
        const std::optional<DemoAccounts::Account> account =
            authorization.startsWith("Bearer ") ? accounts.accountForToken(token, device) : std::nullopt;
        if (!account)
            throw ServiceRefusal{401, QStringLiteral("SESSION_INVALID"), QStringLiteral("Please sign in again.")};
        return {*account, token};
    };
    const auto requireApproved = [](const DemoAccounts::Account& account) {
        if (!account.approved)
            throw ServiceRefusal{403, QStringLiteral("ACCOUNT_PENDING"),
                                 QStringLiteral("Your account is awaiting administrator approval.")};
    };

    if (action == QLatin1String("bootstrap"))
        return {{QStringLiteral("registration_available"), true},
                {QStringLiteral("server_time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    if (action == QLatin1String("register")) {
        const QString name = text(body, "name").trimmed();
        const QString email = text(body, "email").trimmed();
        // The password is taken as typed, while name and address lose their outer spaces.
        const QString password = text(body, "password");
        if (name.isEmpty() || !plausibleEmail(email))
            throw ServiceRefusal{422, QStringLiteral("INVALID_EMAIL"), QStringLiteral("Enter a valid e-mail address.")};
        if (password.size() < minimumPasswordCharacters)
            throw ServiceRefusal{422, QStringLiteral("WEAK_PASSWORD"),
                                 QStringLiteral("Choose a password of at least 12 characters.")};
        if (accounts.create(name, email, password) == DemoAccounts::Creation::Taken)
            throw ServiceRefusal{409, QStringLiteral("EMAIL_TAKEN"),
                                 QStringLiteral("An account with this e-mail address already exists.")};
        // Reads back the stored record with its role and approval. The account was just created
        // with this password, so the optional holds a value.
        const DemoAccounts::Account account = *accounts.authenticate(email, password);
        // A pending account gets no token; the user has to log in once it is approved.
        if (!account.approved)
            return sessionRecord(account, std::nullopt);
        return sessionRecord(account, accounts.issueToken(email, device));
    }
    if (action == QLatin1String("login")) {
        const QString email = text(body, "email");
        const std::optional<DemoAccounts::Account> account = accounts.authenticate(email, text(body, "password"));
        // An unknown address and a wrong password give the same answer.
        if (!account)
            throw ServiceRefusal{401, QStringLiteral("INVALID_CREDENTIALS"),
                                 QStringLiteral("The e-mail address or the password is not correct.")};
        // Comes after the password check, so only someone who knows the password learns that the
        // account is pending.
        requireApproved(*account);
        // A login adds a token and leaves earlier ones valid until they are revoked.
        return sessionRecord(*account, accounts.issueToken(account->email, device));
    }
    if (action == QLatin1String("session")) {
        const auto [account, token] = signedIn();
        requireApproved(account);
        return sessionRecord(account, token);
    }
    if (action == QLatin1String("catalog")) {
        requireApproved(signedIn().first);
        return catalog();
    }
    if (action == QLatin1String("logout")) {
        // Ends this one session; the account's other tokens keep working.
        accounts.revoke(signedIn().second);
        return {};
    }
    // Also reached when the body has no "action", since text then returns an empty string.
    throw ServiceRefusal{400, QStringLiteral("UNKNOWN_ACTION"),
                         QStringLiteral("The service does not know this action.")};
}

QJsonObject DemoService::sessionRecord(const DemoAccounts::Account& account,
                                       const std::optional<QString>& token) const {
    QJsonObject record{{QStringLiteral("role"), account.role},
                       {QStringLiteral("email"), account.email},
                       {QStringLiteral("name"), account.name},
                       {QStringLiteral("registered"), true},
                       {QStringLiteral("license"),
                        QJsonObject{{QStringLiteral("status"),
                                     account.approved ? QStringLiteral("active") : QStringLiteral("pending")}}}};
    // Without a token the key is left out, not sent as null.
    if (token)
        record.insert(QStringLiteral("token"), *token);
    return record;
}

QJsonObject DemoService::catalog() const {
    // The address uses the official host and the path that answer compares with, so both sides
    // must keep using downloadPath.
    const QJsonObject asset{
        {QStringLiteral("url"), QStringLiteral("https://") + ServiceSettings::officialHost + downloadPath},
        {QStringLiteral("sha256"), image.sha256},
        {QStringLiteral("bytes"), image.bytes},
        {QStringLiteral("version"), image.version}};
    // Downloads are keyed by architecture. There is one image, so an x86_64 build offers "x86_64"
    // and nothing for other processors.
    const QJsonObject product{{QStringLiteral("id"), QStringLiteral("quor-vessa")},
                              {QStringLiteral("name"), QStringLiteral("Quor Vessa")},
                              {QStringLiteral("version"), image.version},
                              {QStringLiteral("description"), QStringLiteral("The demonstration build of Quor Vessa.")},
                              {QStringLiteral("downloads"), QJsonObject{{image.architecture, asset}}}};
    return {{QStringLiteral("products"), QJsonArray{product}}};
}

void DemoService::takeControlCommand() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = control->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // A command can arrive in pieces; the bytes stay buffered until the newline is there.
            if (!socket->canReadLine())
                return;
            const QList<QByteArray> words = socket->readLine().trimmed().split(' ');
            // The count is tested before the words are touched, so an empty line is harmless. A
            // malformed command gets the same reply as an unknown address.
            const bool approved =
                words.size() == 2 && words[0] == "approve" && accounts.approve(QString::fromUtf8(words[1]));
            socket->write(approved ? "approved\n" : "unknown account\n");
            // Closes after the pending reply has been written, so a connection carries one
            // command.
            socket->disconnectFromServer();
        });
    }
}
