/*
 * Answers keychain calls from a map keyed by service and account, reporting outcomes as status
 * codes. Each of the four overridden calls first raises `calls`, then returns its forced status if
 * one is set, and only otherwise touches the map. item() and setItem() bypass both the counter and
 * the forced statuses.
 */
#include "InMemoryKeychain.h"

Keychain::ReadResult InMemoryKeychain::copyMatching(const QString& service, const QString& account) {
    ++calls;
    if (copyStatus)
        return {*copyStatus, std::nullopt};
    const auto found = items.constFind({service, account});
    if (found == items.constEnd())
        return {statusItemNotFound, std::nullopt};
    // Checked after the lookup, so a missing item is still reported as not found.
    if (readWithoutData)
        return {statusSuccess, std::nullopt};
    return {statusSuccess, found->data};
}

int InMemoryKeychain::update(const QString& service, const QString& account, const QByteArray& data) {
    ++calls;
    if (updateStatus)
        return *updateStatus;
    const auto found = items.find({service, account});
    if (found == items.end())
        return statusItemNotFound;
    // Replaces the data alone; label and accessibility stay as they were added.
    found->data = data;
    return statusSuccess;
}

int InMemoryKeychain::add(const QString& service, const QString& account, const QByteArray& data, const QString& label,
                          const QString& accessibility) {
    ++calls;
    if (addStatus)
        return *addStatus;
    // Needed because QMap::insert would silently replace the existing item.
    if (items.contains({service, account}))
        return -25299; // duplicate item
    items.insert({service, account}, Item{data, label, accessibility});
    return statusSuccess;
}

int InMemoryKeychain::remove(const QString& service, const QString& account) {
    ++calls;
    if (removeStatus)
        return *removeStatus;
    return items.remove({service, account}) > 0 ? statusSuccess : statusItemNotFound;
}

std::optional<InMemoryKeychain::Item> InMemoryKeychain::item(const QString& service, const QString& account) const {
    const auto found = items.constFind({service, account});
    if (found == items.constEnd())
        return std::nullopt;
    return *found;
}

void InMemoryKeychain::setItem(const QString& service, const QString& account, const Item& item) {
    // Unlike add(), this overwrites an item already there.
    items.insert({service, account}, item);
}
