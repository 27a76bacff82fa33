// Small secrets and records in the freedesktop Secret Service, one item per (service, account) in the
// default collection. Stateless: any thread may call, and each call blocks for one D-Bus round trip.
// No glib or libsecret type appears here; nothing read or written is ever logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "QuorlKit/Json/Codec.h"

namespace quorl::kit {

// The account names of the items the application keeps.
namespace KeychainAccount {

inline constexpr std::string_view pairedMac = "paired-mac";
inline constexpr std::string_view deviceId = "device-id";
inline constexpr std::string_view certPrivateKey = "cert-private-key";
inline constexpr std::string_view certificate = "certificate";
inline constexpr std::string_view writeToken = "write-token";

}  // namespace KeychainAccount

namespace QuorlKeychain {

// The service name of every item; also the name of the item schema.
inline constexpr std::string_view defaultService = "org.quorl.Quorl";

// Why the Secret Service did not store or read an item (no session bus, no Secret Service, a locked
// collection, a refused prompt).
struct KeychainError {
    enum class Kind { unexpectedStatus };

    Kind kind = Kind::unexpectedStatus;
    std::int32_t status = 0;  // the GError code; its domain is named in detail
    std::string detail;       // "g-io-error-quark: Could not connect: ..."; never holds item data

    static KeychainError unexpectedStatus(std::int32_t status, std::string detail) {
        return {Kind::unexpectedStatus, status, std::move(detail)};
    }
    std::string description() const;
};

// One read: the item's bytes, a definite "no such item", a failure to ask, an item in a locked keyring,
// or no Secret Service to ask at all. Only notFound means that nothing is stored; after an error the
// item may well exist and must not be overwritten blindly. locked: the service lists the item but keeps
// it locked, or lists nothing while the collection that set() writes to is locked; its unlock prompt
// was dismissed or failed (or not asked for), so the item may exist and is not to be replaced.
// unavailable: no session bus, or nothing on it owns or can be started for org.freedesktop.secrets (a
// machine used over ssh), so no item can exist there.
struct LookupResult {
    enum class State { found, notFound, error, locked, unavailable };

    State state = State::notFound;
    std::string bytes;    // found: the item's data
    std::string message;  // error, locked, unavailable: what failed

    static LookupResult found(std::string bytes) { return {State::found, std::move(bytes), {}}; }
    static LookupResult notFound() { return {State::notFound, {}, {}}; }
    static LookupResult error(std::string message) { return {State::error, {}, std::move(message)}; }
    static LookupResult locked(std::string message) { return {State::locked, {}, std::move(message)}; }
    static LookupResult unavailable(std::string message) {
        return {State::unavailable, {}, std::move(message)};
    }

    bool isFound() const { return state == State::found; }
    bool isNotFound() const { return state == State::notFound; }
    bool isError() const { return state == State::error; }
    bool isLocked() const { return state == State::locked; }
    bool isUnavailable() const { return state == State::unavailable; }
    // The store said what it holds (found or notFound), so a new value may be stored over it.
    bool isDefinite() const { return isFound() || isNotFound(); }
};

using WriteResult = Result<std::monostate, KeychainError>;
// setCodable fails with the JSON writer's error (nothing stored) or the store's.
using CodableWriteResult = Result<std::monostate, std::variant<EncodeError, KeychainError>>;

// Stores the bytes as the item's whole data, replacing the item if it exists. On failure an existing
// item keeps its old data.
[[nodiscard]] WriteResult set(std::string_view bytes, std::string_view account,
                              std::string_view service = defaultService);

// Whether a read may put an unlock prompt before the person for a locked collection that lists nothing.
enum class Unlock { ask, never };

// A failed read is unavailable when serviceReachable() then says no, else an error. A read that gives
// no value and no error is notFound only when the service lists no matching item, even a locked one,
// while the collection that set() writes to (the default alias) is unlocked. Where that collection is
// locked and lists nothing, it is asked to unlock (Unlock::ask) and the item read again; a dismissed or
// failed prompt, or Unlock::never, makes the read locked.
LookupResult lookup(std::string_view account, std::string_view service = defaultService,
                    Unlock unlock = Unlock::ask);

// Whether a Secret Service can be asked on the session bus (or on the bus at `busAddress`): there is a
// bus, and org.freedesktop.secrets has an owner or a service the bus would start for it (a bus that
// connects but does not answer counts as having one). Opens a connection of its own each time, so it
// sees the environment as it is now.
bool serviceReachable();
bool serviceReachable(std::string_view busAddress);

// The item's bytes; absent both when there is no such item and when it could not be read.
std::optional<std::string> get(std::string_view account, std::string_view service = defaultService);

// Removes the item if there is one; failures are ignored.
void deleteItem(std::string_view account, std::string_view service = defaultService);

[[nodiscard]] WriteResult setString(std::string_view text, std::string_view account,
                                    std::string_view service = defaultService);

// The item as UTF-8 text; absent when missing, unreadable or not valid UTF-8.
std::optional<std::string> string(std::string_view account, std::string_view service = defaultService);

// Stores the record's compact JSON. A record that cannot be written leaves the store untouched.
template <class T>
[[nodiscard]] CodableWriteResult setCodable(const T& value, std::string_view account,
                                            std::string_view service = defaultService) {
    auto json = encode(value);
    if (!json) return std::variant<EncodeError, KeychainError>(json.error());
    auto stored = set(*json, account, service);
    if (!stored) return std::variant<EncodeError, KeychainError>(stored.error());
    return std::monostate{};
}

// The item read as a T; absent when missing, unreadable or not a T's JSON.
template <class T>
std::optional<T> codable(std::string_view account, std::string_view service = defaultService) {
    auto bytes = get(account, service);
    if (!bytes) return std::nullopt;
    auto value = decode<T>(*bytes);
    if (!value) return std::nullopt;
    return std::move(*value);
}

}  // namespace QuorlKeychain

}  // namespace quorl::kit
