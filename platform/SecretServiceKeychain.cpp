// libsecret's glib headers use `signals` as a field name, so they come before any Qt header.
#include <libsecret/secret.h>

#include "SecretServiceKeychain.h"

#include <memory>

namespace {

// The schema is static because callers receive its address. SECRET_SCHEMA_NONE makes searches
// match the schema name too, so items stored under another schema are not found. The entry with
// the null name ends the attribute list.
const SecretSchema* itemSchema() {
    static const SecretSchema schema = {
        "quorvessa.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"accessibility", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Frees the list nodes and drops the reference held on each item.
struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// Translates a libsecret or D-Bus failure into the keychain's status numbering.
int statusFor(const GError* error) {
    // Error codes are unique only within their domain, so the domain is compared first. An error
    // of a third domain, such as a GIO one, counts as the service being unavailable.
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED:
            return Keychain::statusInteractionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return Keychain::statusItemNotFound;
        default:
            return Keychain::statusDecodeFailed;
        }
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED:
            return Keychain::statusAuthFailed;
        default:
            return Keychain::statusNotAvailable;
        }
    }
    return Keychain::statusNotAvailable;
}

// The table owns its keys and values and frees them with g_free, hence the g_strdup copies; the
// toUtf8() temporaries end with their statement. Accessibility is left out, so a lookup finds an
// item whatever its accessibility value.
AttributesPtr lookupAttributes(const QString& service, const QString& account) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account.toUtf8().constData()));
    return AttributesPtr(attributes);
}

// Returns a reference the caller must release, or null with the status set; on success the status
// is not touched.
SecretService* connectedService(int* status) {
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    if (!service) {
        ErrorPtr error(raw);
        *status = error ? statusFor(error.get()) : Keychain::statusNotAvailable;
    }
    return service;
}

// Finds the item of service and account, unlocking its collection when the service allows it.
struct Found {
    int status = Keychain::statusSuccess;
    ItemListPtr items;
    // The pointer is borrowed from the list and is valid only as long as this Found keeps it.
    SecretItem* first() const { return items ? SECRET_ITEM(items->data) : nullptr; }
};

Found findItem(const QString& service, const QString& account, bool loadSecret) {
    Found found;
    SecretService* secretService = connectedService(&found.status);
    if (!secretService)
        return found;
    const AttributesPtr attributes = lookupAttributes(service, account);
    // Without SECRET_SEARCH_ALL the search stops at one item, which is why first() is enough.
    // Secrets are loaded only for reading; update() overwrites the secret and has no use for the
    // old one.
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | (loadSecret ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GError* raw = nullptr;
    found.items.reset(secret_service_search_sync(secretService, itemSchema(), attributes.get(), flags, nullptr, &raw));
    // Releasing the service right after the search covers every return below.
    g_object_unref(secretService);
    // A null list also means that nothing matched, so the error pointer has to be tested first to
    // tell failure from absence.
    if (raw) {
        ErrorPtr error(raw);
        found.items.reset();
        found.status = statusFor(error.get());
        return found;
    }
    if (!found.items) {
        found.status = Keychain::statusItemNotFound;
        return found;
    }
    // The item can still be locked after the search, for instance when the user dismisses the
    // unlock prompt. The list is then kept, but the status is no success, so callers must check it
    // before using first().
    if (secret_item_get_locked(found.first()))
        found.status = Keychain::statusInteractionNotAllowed;
    return found;
}

// The explicit length lets the data contain NUL bytes, and the value holds its own copy of them.
ValuePtr binaryValue(const QByteArray& data) {
    return ValuePtr(secret_value_new(data.constData(), data.size(), "application/octet-stream"));
}

} // namespace

Keychain::ReadResult SecretServiceKeychain::copyMatching(const QString& service, const QString& account) {
    const Found found = findItem(service, account, true);
    if (found.status != statusSuccess)
        return {found.status, std::nullopt};
    // This hands over a new reference to the secret that the search loaded and does not ask the
    // service again. An item without one is still a success, only with no data.
    const ValuePtr value(secret_item_get_secret(found.first()));
    if (!value)
        return {statusSuccess, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Copies the bytes before the value is released. A secret of length zero gives an empty array,
    // which differs from no data.
    return {statusSuccess, QByteArray(bytes, static_cast<qsizetype>(length))};
}

int SecretServiceKeychain::update(const QString& service, const QString& account, const QByteArray& data) {
    const Found found = findItem(service, account, false);
    if (found.status != statusSuccess)
        return found.status;
    // Only the secret changes; label and attributes stay as the item was created.
    GError* raw = nullptr;
    // The temporary from binaryValue() lives until the whole condition is evaluated, so it
    // outlasts the blocking call.
    if (!secret_item_set_secret_sync(found.first(), binaryValue(data).get(), nullptr, &raw)) {
        ErrorPtr error(raw);
        // The call can return false without an error; that case is reported as refused access.
        return error ? statusFor(error.get()) : statusAuthFailed;
    }
    return statusSuccess;
}

// Storing replaces an item in the default collection that has the same attributes, so there is no
// status for a duplicate.
int SecretServiceKeychain::add(const QString& service, const QString& account, const QByteArray& data,
                               const QString& label, const QString& accessibility) {
    AttributesPtr attributes = lookupAttributes(service, account);
    g_hash_table_insert(attributes.get(), g_strdup("accessibility"), g_strdup(accessibility.toUtf8().constData()));
    GError* raw = nullptr;
    const gboolean stored =
        secret_password_storev_binary_sync(itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                           label.toUtf8().constData(), binaryValue(data).get(), nullptr, &raw);
    if (!stored) {
        ErrorPtr error(raw);
        return error ? statusFor(error.get()) : statusAuthFailed;
    }
    return statusSuccess;
}

int SecretServiceKeychain::remove(const QString& service, const QString& account) {
    const AttributesPtr attributes = lookupAttributes(service, account);
    GError* raw = nullptr;
    const gboolean removed = secret_password_clearv_sync(itemSchema(), attributes.get(), nullptr, &raw);
    // The result is false both on failure and when nothing matched, so the error is examined
    // first; only a false without an error means there was no such item.
    if (raw) {
        ErrorPtr error(raw);
        return statusFor(error.get());
    }
    return removed ? statusSuccess : statusItemNotFound;
}
