/*
 * Gives client tests a keychain, a machine and a service that live inside the test process. Free
 * functions build JSON answers as plain bytes, ScriptedService hands them out by the action named
 * in a request body, and Environment installs the keychain and probe for the whole process and
 * makes clients wired to the loopback transport. Two small helpers turn a coroutine that throws
 * into a value that can be compared. An Environment has to exist for as long as its clients are at
 * work.
 */
#pragma once

#include "AwaitTask.h"
#include "FixedSystemProbe.h"
#include "InMemoryKeychain.h"
#include "LicenseAPIError.h"
#include "LicenseClient.h"
#include "LoopbackService.h"
#include "ServiceSettings.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <deque>
#include <memory>

namespace ClientTestSupport {

inline const QString endpoint = QStringLiteral("https://account.quorvessa.example/api/v1/index.php");

using FixedProbe = FixedSystemProbe;

// The argument is pasted in as it is and must already be JSON: `[]` gives `{"ok":true,"data":[]}`.
inline QByteArray success(const QByteArray& data) {
    return R"({"ok":true,"data":)" + data + "}";
}

// Both texts land between quotes unescaped, so a quote or backslash in them would break the
// envelope.
inline QByteArray failure(const QByteArray& code, const QByteArray& message) {
    return R"({"ok":false,"error":{"code":")" + code + R"(","message":")" + message + R"("}})";
}

// Without a token the key is left out altogether, and its comma goes with it, so the object stays
// valid JSON.
inline QByteArray sessionData(const QByteArray& status, const std::optional<QByteArray>& token = "token-1",
                              bool registered = true) {
    QByteArray data = "{";
    if (token)
        data += R"("token":")" + *token + R"(",)";
    data += R"("role":"owner","email":"ada@quorvessa.example","name":"Ada","registered":)" +
            QByteArray(registered ? "true" : "false") + R"(,"license":{"status":")" + status + R"(","seats":3}})";
    return data;
}

inline QByteArray bootstrapData(bool registrationAvailable, std::optional<bool> approvalPending = std::nullopt) {
    QByteArray data = R"({"registration_available":)" + QByteArray(registrationAvailable ? "true" : "false") +
                      R"(,"server_time":"2024-05-01T10:00:00Z")";
    // Three states are possible: key absent, true or false. The object stays open until the return
    // so that this field can still be added.
    if (approvalPending)
        data += R"(,"approval_pending":)" + QByteArray(*approvalPending ? "true" : "false");
    return data + "}";
}

inline QByteArray catalogData(const QList<QByteArray>& ids) {
    QByteArray products;
    for (const QByteArray& id : ids) {
        if (!products.isEmpty())
            products += ',';
        products += R"({"id":")" + id +
                    R"(","name":"Quor Vessa","version":"2.1","description":"Laser design",)"
                    R"("downloads":{}})";
    }
    return R"({"products":[)" + products + "]}";
}

// The loopback service answering by the request's "action".
class ScriptedService final {
public:
    ScriptedService() {
        // Moves the next queued answer into `last` and sends that, so answers A and B are served
        // as A, B, B. An action with no answer gets the 404 page. The handler holds `this`, so the
        // object must stay where it was built.
        loopback.setHandler([this](const LoopbackService::Request& request) {
            Script& script = scripts[request.json().value(QStringLiteral("action")).toString()];
            if (!script.next.empty()) {
                script.last = script.next.front();
                script.next.pop_front();
            }
            return script.last.value_or(LoopbackService::Response::json("<html>no answer</html>", 404));
        });
    }

    // Answers are given in order; once they are used up, the last one given repeats.
    void answer(const QString& action, const LoopbackService::Response& response) {
        scripts[action].next.push_back(response);
    }
    void answer(const QString& action, const QByteArray& json, int status = 200) {
        answer(action, LoopbackService::Response::json(json, status));
    }

    QStringList actions() const {
        QStringList names;
        for (const LoopbackService::Request& request : loopback.requests())
            names.append(request.json().value(QStringLiteral("action")).toString());
        return names;
    }
    // The actions with repeats in a row taken as one: Qt's HTTP layer sends a request again when its
    // connection closes before any answer arrived.
    QStringList actionsWithoutResends() const {
        // login, login, catalog becomes login, catalog. A second login made on purpose right after
        // the first is folded as well.
        QStringList names;
        for (const QString& name : actions()) {
            if (names.isEmpty() || names.last() != name)
                names.append(name);
        }
        return names;
    }

    LoopbackService loopback;

private:
    struct Script {
        std::deque<LoopbackService::Response> next;
        std::optional<LoopbackService::Response> last;
    };
    QHash<QString, Script> scripts;
};

// Runs the operation; the LicenseAPIError it ended with, or none when it succeeded.
template <typename T> std::optional<LicenseAPIError> failureOf(QCoro::Task<T> task) {
    // Only LicenseAPIError is turned into a value; another exception type passes on to the caller,
    // and a result is dropped.
    try {
        awaitTask(std::move(task));
    } catch (const LicenseAPIError& error) {
        return error;
    }
    return std::nullopt;
}

// The code of the error, or "none".
inline QString codeOf(const std::optional<LicenseAPIError>& error) {
    return error ? error->code : QStringLiteral("none");
}

// A keychain, a fixed machine and a loopback service for each test.
struct Environment {
    InMemoryKeychain keychain;
    FixedProbe probe;
    ScriptedService service;

    Environment() {
        // Pointers to members are installed, so a second Environment alive at the same time would
        // take the place of the first.
        Keychain::install(&keychain);
        SystemProbe::install(&probe);
    }
    ~Environment() {
        // The body of a destructor runs before the members die, so no installed pointer outlives
        // its object.
        SystemProbe::install(nullptr);
        Keychain::install(nullptr);
    }

    // Passing nullopt leaves the choice of endpoint to the client, while the transport still leads
    // to the loopback service.
    std::unique_ptr<LicenseClient> client(const std::optional<QString>& endpointText = endpoint) {
        return std::make_unique<LicenseClient>(endpointText, nullptr, service.loopback.transportOptions());
    }

    std::optional<QByteArray> storedToken() const {
        const auto item = keychain.item(ServiceSettings::keychainService, SessionTokenStore::account);
        return item ? std::optional<QByteArray>(item->data) : std::nullopt;
    }
};

} // namespace ClientTestSupport
