#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Generic-password items addressed by service and account. Every call answers with a status in the
// platform's numbering: 0 is success, -25300 is "no such item", other negative values are failures.
class Keychain {
public:
    static constexpr int statusSuccess = 0;
    static constexpr int statusItemNotFound = -25300;
    static constexpr int statusNotAvailable = -25291;          // no secret service is reachable
    static constexpr int statusAuthFailed = -25293;            // access refused
    static constexpr int statusInteractionNotAllowed = -25308; // the keyring is locked
    static constexpr int statusDecodeFailed = -26275;          // the service answered with something unusable

    // Items are created readable after the first unlock, on this device only.
    inline static const QString accessibleAfterFirstUnlockThisDeviceOnly =
        QStringLiteral("after-first-unlock-this-device-only");

    struct ReadResult {
        int status = statusSuccess;
        std::optional<QByteArray> data; // none when the item holds no data or the call failed
    };

    virtual ~Keychain() = default;

    virtual ReadResult copyMatching(const QString& service, const QString& account) = 0;
    // Changes the data of an existing item only; answers statusItemNotFound when there is none.
    virtual int update(const QString& service, const QString& account, const QByteArray& data) = 0;
    virtual int add(const QString& service, const QString& account, const QByteArray& data, const QString& label,
                    const QString& accessibility) = 0;
    virtual int remove(const QString& service, const QString& account) = 0;

    // The keychain the launcher uses: the user's Secret Service unless a test installed another.
    static Keychain& current();
    // Installs a replacement (not owned); nullptr restores the Secret Service.
    static void install(Keychain* replacement);
};
