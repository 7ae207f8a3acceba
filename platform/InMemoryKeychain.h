#pragma once

#include "Keychain.h"

#include <QMap>
#include <QPair>

// A keychain kept in memory, whose answers can be forced to a given status for each kind of call.
class InMemoryKeychain final : public Keychain {
public:
    struct Item {
        QByteArray data;
        QString label;
        QString accessibility;
    };

    ReadResult copyMatching(const QString& service, const QString& account) override;
    int update(const QString& service, const QString& account, const QByteArray& data) override;
    int add(const QString& service, const QString& account, const QByteArray& data, const QString& label,
            const QString& accessibility) override;
    int remove(const QString& service, const QString& account) override;

    std::optional<Item> item(const QString& service, const QString& account) const;
    void setItem(const QString& service, const QString& account, const Item& item);
    int itemCount() const { return items.size(); }

    // A forced status is answered instead of doing the call; none (the default) does the call.
    std::optional<int> copyStatus, updateStatus, addStatus, removeStatus;
    // Answer success to a read without handing out any data.
    bool readWithoutData = false;
    int calls = 0;

private:
    QMap<QPair<QString, QString>, Item> items;
};
