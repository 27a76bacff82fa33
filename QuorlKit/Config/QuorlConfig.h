// What a client keeps about the hubs it paired with: one PairedMac per hub (identified by its
// certificate fingerprint) and the active widget. Plain values; no file or store behind them here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlKit/Json/Codec.h"
#include "QuorlKit/Text/CanonicalText.h"

namespace quorl::kit {

struct PairedMac {
    std::string name;
    std::string host;
    std::int64_t port = 0;
    std::string certFingerprint;
    std::string sessionToken;
    std::optional<std::string> macAddress{};
    std::optional<std::string> macKind{};

    const std::string& id() const { return certFingerprint; }

    // "SCHEME://HOST:PORT", nothing escaped or bracketed, when that text parses as a URL naming exactly
    // this host and port; nothing otherwise (a host with a space, "a/b", "u@h" or "::1", a port out of
    // range).
    std::optional<std::string> baseURL(std::string_view scheme) const;

    friend bool operator==(const PairedMac& a, const PairedMac& b) {
        return CanonicalText::equalFields(a, b, &PairedMac::name, &PairedMac::host, &PairedMac::port,
                                          &PairedMac::certFingerprint, &PairedMac::sessionToken,
                                          &PairedMac::macAddress, &PairedMac::macKind);
    }
};

struct QuorlConfig {
    static const QuorlConfig empty;

    std::vector<PairedMac> pairedMacs;
    std::optional<std::string> activeWidgetId{};

    // The entry at the end of the list: the hub appended last, not one that replaced an older entry.
    std::optional<PairedMac> lastPaired() const;

    // Replaces the first entry with the same certFingerprint in place, else appends.
    void upsert(const PairedMac& mac);

    // Removes every entry whose certFingerprint is macId; the others keep their order.
    void forget(std::string_view macId);

    friend bool operator==(const QuorlConfig& a, const QuorlConfig& b) {
        return CanonicalText::equalFields(a, b, &QuorlConfig::pairedMacs, &QuorlConfig::activeWidgetId);
    }
};

inline const QuorlConfig QuorlConfig::empty{};

template <>
struct JsonCodec<PairedMac> {
    static PairedMac read(const JsonIn& in);
    static OrderedJson write(const PairedMac& value);
};

template <>
struct JsonCodec<QuorlConfig> {
    static QuorlConfig read(const JsonIn& in);
    static OrderedJson write(const QuorlConfig& value);
};

}  // namespace quorl::kit
