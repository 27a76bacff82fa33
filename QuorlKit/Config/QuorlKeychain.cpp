#include "QuorlKit/Config/QuorlKeychain.h"

#include <libsecret/secret.h>

#include <memory>

#include "Platform/Http/PathCodec.h"

namespace quorl::kit::QuorlKeychain {
namespace {

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct GHashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct GListShallowDeleter {
    void operator()(GList* list) const { g_list_free(list); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;
using TextPtr = std::unique_ptr<gchar, GFreeDeleter>;
using ConnectionPtr = std::unique_ptr<GDBusConnection, GObjectDeleter>;
using VariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;
using ItemListPtr = std::unique_ptr<GList, GListDeleter>;
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableDeleter>;
using ServicePtr = std::unique_ptr<SecretService, GObjectDeleter>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectDeleter>;
using ProxyListPtr = std::unique_ptr<GList, GListShallowDeleter>;

constexpr const char* kSecretsName = "org.freedesktop.secrets";
// The bus daemon answers at once when it answers at all; a hung bus must not hold the start for long.
constexpr int kBusCallMilliseconds = 5000;

// Items carry exactly these two attributes (libsecret adds the schema name as "xdg:schema"). Storing
// with the same attributes in the same collection replaces the item, so there is never a second one.
const SecretSchema kSchema = {
    "org.quorl.Quorl",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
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
static_assert(std::string_view("org.quorl.Quorl") == defaultService);

std::string describe(const GError& error) {
    return std::string(g_quark_to_string(error.domain)) + ": " + error.message;
}

// One method of the bus daemon itself; null when the call fails.
VariantPtr callBus(GDBusConnection* connection, const char* method, GVariant* parameters,
                   const GVariantType* replyType) {
    GError* rawError = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        parameters, replyType, G_DBUS_CALL_FLAGS_NONE, kBusCallMilliseconds, nullptr, &rawError));
    ErrorPtr ignored(rawError);
    return reply;
}

bool listed(GVariant* namesReply, std::string_view name) {
    VariantPtr names(g_variant_get_child_value(namesReply, 0));
    gsize count = 0;
    std::unique_ptr<const gchar*, void (*)(gpointer)> list(g_variant_get_strv(names.get(), &count), g_free);
    for (gsize i = 0; i < count; ++i) {
        if (name == list.get()[i]) return true;
    }
    return false;
}

// Whether org.freedesktop.secrets has an owner on the bus, or a service the bus would start for it. A bus
// that does not answer counts as offering one: only a definite "nothing here" sends secrets to files.
bool offersSecrets(GDBusConnection* connection) {
    VariantPtr owner =
        callBus(connection, "NameHasOwner", g_variant_new("(s)", kSecretsName), G_VARIANT_TYPE("(b)"));
    if (!owner) return true;
    gboolean owned = FALSE;
    g_variant_get(owner.get(), "(b)", &owned);
    if (owned) return true;
    VariantPtr startable = callBus(connection, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
    return !startable || listed(startable.get(), kSecretsName);
}

// Some Secret Services (a password manager whose database is locked) list nothing at all while locked,
// so an empty search proves absence only while the collection that set() writes to is unlocked. A
// locked one is asked to unlock, the prompt a store would raise anyway, and the item is read again; a
// dismissed or failed prompt leaves it locked, and that read says so. A service with no default
// collection yet holds nothing there: a store creates it.
LookupResult absentUnlessLocked(const std::string& service, const std::string& account, Unlock unlock) {
    GError* rawError = nullptr;
    ServicePtr secrets(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &rawError));
    // Nothing here loads the service's collections (libsecret would keep their proxies), so the proxy is
    // new and its Locked property the service's answer now.
    CollectionPtr collection(
        secrets ? secret_collection_for_alias_sync(secrets.get(), SECRET_COLLECTION_DEFAULT,
                                                   SECRET_COLLECTION_NONE, nullptr, &rawError)
                : nullptr);
    ErrorPtr error(rawError);
    if (error) return LookupResult::error("cannot tell whether the keyring is locked: " + describe(*error));
    if (!collection || !secret_collection_get_locked(collection.get())) return LookupResult::notFound();
    if (unlock == Unlock::never) {
        return LookupResult::locked("the keyring is locked, and it lists no items until it is unlocked");
    }
    ProxyListPtr objects(g_list_append(nullptr, collection.get()));
    secret_service_unlock_sync(secrets.get(), objects.get(), nullptr, nullptr, &rawError);
    ErrorPtr ignored(rawError);
    return lookup(account, service, Unlock::never);
}

// libsecret answers a lookup whose unlock prompt was dismissed or failed just as it answers one for an
// item that does not exist: no value and no error. Taken for "no such item", that answer would have a
// new secret stored over the one the keyring holds. Asked again without unlocking, most services still
// list a locked item (its attributes can be searched), so only an empty list can mean absent.
LookupResult absentOrWithheld(const std::string& service, const std::string& account, Unlock unlock) {
    AttributesPtr attributes(
        secret_attributes_build(&kSchema, "service", service.c_str(), "account", account.c_str(), nullptr));
    GError* rawError = nullptr;
    ItemListPtr items(secret_service_search_sync(nullptr, &kSchema, attributes.get(), SECRET_SEARCH_ALL,
                                                 nullptr, &rawError));
    ErrorPtr error(rawError);
    if (error) return LookupResult::error("the item was not handed over: " + describe(*error));
    if (!items) return absentUnlessLocked(service, account, unlock);
    for (GList* node = items.get(); node; node = node->next) {
        if (secret_item_get_locked(SECRET_ITEM(node->data))) {
            return LookupResult::locked("the keyring that holds the item is locked");
        }
    }
    return LookupResult::error("the Secret Service lists the item but did not hand it over");
}

}  // namespace

std::string KeychainError::description() const {
    return "unexpectedStatus " + std::to_string(status) + ": " + detail;
}

WriteResult set(std::string_view bytes, std::string_view account, std::string_view service) {
    const std::string accountText(account);
    const std::string serviceText(service);
    const std::string label = "Quorl: " + accountText;
    // An empty view may have no data pointer; libsecret wants one.
    const char* data = bytes.empty() ? "" : bytes.data();
    SecretValuePtr value(
        secret_value_new(data, static_cast<gssize>(bytes.size()), "application/octet-stream"));
    GError* rawError = nullptr;
    gboolean stored = secret_password_store_binary_sync(
        &kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &rawError, "service",
        serviceText.c_str(), "account", accountText.c_str(), nullptr);
    ErrorPtr error(rawError);
    if (error) return KeychainError::unexpectedStatus(error->code, describe(*error));
    if (!stored) return KeychainError::unexpectedStatus(-1, "the Secret Service did not store the item");
    return std::monostate{};
}

LookupResult lookup(std::string_view account, std::string_view service, Unlock unlock) {
    const std::string accountText(account);
    const std::string serviceText(service);
    GError* rawError = nullptr;
    SecretValuePtr value(secret_password_lookup_binary_sync(&kSchema, nullptr, &rawError, "service",
                                                            serviceText.c_str(), "account",
                                                            accountText.c_str(), nullptr));
    ErrorPtr error(rawError);
    if (error) {
        if (!serviceReachable()) return LookupResult::unavailable(describe(*error));
        return LookupResult::error(describe(*error));
    }
    if (!value) return absentOrWithheld(serviceText, accountText, unlock);
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    return LookupResult::found(std::string(data, length));
}

bool serviceReachable() {
    GError* rawError = nullptr;
    // The address as libsecret finds it: the environment, $XDG_RUNTIME_DIR/bus, else X11 autolaunch.
    TextPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &rawError));
    ErrorPtr ignored(rawError);
    return address && serviceReachable(address.get());
}

bool serviceReachable(std::string_view busAddress) {
    const std::string address(busAddress);
    GError* rawError = nullptr;
    ConnectionPtr connection(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &rawError));
    ErrorPtr ignored(rawError);
    if (!connection) return false;
    const bool reachable = offersSecrets(connection.get());
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return reachable;
}

std::optional<std::string> get(std::string_view account, std::string_view service) {
    LookupResult result = lookup(account, service);
    if (!result.isFound()) return std::nullopt;
    return std::move(result.bytes);
}

void deleteItem(std::string_view account, std::string_view service) {
    const std::string accountText(account);
    const std::string serviceText(service);
    GError* rawError = nullptr;
    secret_password_clear_sync(&kSchema, nullptr, &rawError, "service", serviceText.c_str(), "account",
                               accountText.c_str(), nullptr);
    ErrorPtr ignored(rawError);
}

WriteResult setString(std::string_view text, std::string_view account, std::string_view service) {
    return set(text, account, service);
}

std::optional<std::string> string(std::string_view account, std::string_view service) {
    auto bytes = get(account, service);
    if (!bytes || !http::isValidUtf8(*bytes)) return std::nullopt;
    return bytes;
}

}  // namespace quorl::kit::QuorlKeychain
