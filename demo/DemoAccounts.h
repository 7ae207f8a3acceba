#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// The demo service's accounts, held in memory for the life of the process. Passwords are kept only as salted
// PBKDF2 hashes; session tokens are random and bound to the device that signed in.
class DemoAccounts final {
public:
    struct Account {
        QString name;
        QString email;
        QString role;
        bool approved = false;
        QByteArray salt;
        QByteArray passwordHash;
    };

    enum class Creation { Created, Taken };

    explicit DemoAccounts(bool autoApprove) : autoApprove(autoApprove) {}

    Creation create(const QString& name, const QString& email, const QString& password);
    // The account when the e-mail and the password match one; none otherwise.
    std::optional<Account> authenticate(const QString& email, const QString& password) const;
    // False when no account has that e-mail.
    bool approve(const QString& email);

    QString issueToken(const QString& email, const QByteArray& device);
    // The account a token belongs to, when the token is live and presented by the device it was issued to.
    std::optional<Account> accountForToken(const QString& token, const QByteArray& device) const;
    void revoke(const QString& token);

private:
    struct Session {
        QString email;
        QByteArray device;
    };

    static QByteArray hashPassword(const QString& password, const QByteArray& salt);
    static QString key(const QString& email) { return email.toCaseFolded(); }

    const bool autoApprove;
    QHash<QString, Account> accounts; // by case-folded e-mail
    QHash<QString, Session> sessions; // by token
};
