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
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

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

LookupResult lookup(std::string_view account, std::string_view service) {
    const std::string accountText(account);
    const std::string serviceText(service);
    GError* rawError = nullptr;
    SecretValuePtr value(secret_password_lookup_binary_sync(&kSchema, nullptr, &rawError, "service",
                                                            serviceText.c_str(), "account",
                                                            accountText.c_str(), nullptr));
    ErrorPtr error(rawError);
    if (error) return LookupResult::error(describe(*error));
    if (!value) return LookupResult::notFound();
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    return LookupResult::found(std::string(data, length));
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
