/*
 * Implements the paired-hub list and its JSON form. baseURL builds its text from the fields and
 * keeps it only if libcurl parses it back to the same host and port. upsert and forget both match
 * entries on certFingerprint, and lastPaired reads the list's end. The codecs read keys as
 * required or optional and write them in a fixed order, passing the optional fields through
 * putOptional.
 */
#include "QuorlKit/Config/QuorlConfig.h"

#include "QuorlKit/Net/CurlUrl.h"

#include <algorithm>
#include <memory>

namespace quorl::kit {
std::optional<std::string> PairedMac::baseURL(std::string_view scheme) const {
    // The host goes in unescaped and unbracketed, so an IPv6 host such as "::1" gives text whose
    // host part is not "::1" and is refused below.
    std::string text = std::string(scheme) + "://" + host + ":" + std::to_string(port);
    // Any well-formed scheme is a URL, whether or not this libcurl can fetch it ("wss" included).
    auto url = CurlUrl::parse(text, CURLU_NON_SUPPORT_SCHEME);
    if (!url) return std::nullopt;
    // Unescaped, a host such as "10.0.0.1/x" or "u@10.0.0.1" still parses, but as a URL for another
    // host or port than this hub's ("https://10.0.0.1/x:8443" is port 443); such a URL is refused.
    if (CurlUrl::part(url.get(), CURLUPART_HOST) != host) return std::nullopt;
    // Compared as text with the decimal port, so any port that curl rejects or reads differently
    // fails the check.
    if (CurlUrl::part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) != std::to_string(port))
        return std::nullopt;
    return text;
}

std::optional<PairedMac> QuorlConfig::lastPaired() const {
    if (pairedMacs.empty()) return std::nullopt;
    // upsert replaces matches in place, so the back is the entry appended most recently.
    return pairedMacs.back();
}

void QuorlConfig::upsert(const PairedMac& mac) {
    auto same = std::find_if(pairedMacs.begin(), pairedMacs.end(), [&](const PairedMac& entry) {
        return entry.certFingerprint == mac.certFingerprint;
    });
    // Only the first match is replaced; any later entry with the same fingerprint stays as it is.
    if (same != pairedMacs.end()) {
        *same = mac;
    } else {
        pairedMacs.push_back(mac);
    }
}

void QuorlConfig::forget(std::string_view macId) {
    // Removes every match in one pass and keeps the remaining entries in their order.
    std::erase_if(pairedMacs, [&](const PairedMac& entry) { return entry.certFingerprint == macId; });
}

PairedMac JsonCodec<PairedMac>::read(const JsonIn& in) {
    return {
        .name = in.required<std::string>("name"),
        .host = in.required<std::string>("host"),
        .port = in.required<std::int64_t>("port"),
        .certFingerprint = in.required<std::string>("certFingerprint"),
        .sessionToken = in.required<std::string>("sessionToken"),
        .macAddress = in.optional<std::string>("macAddress"),
        .macKind = in.optional<std::string>("macKind"),
    };
}

OrderedJson JsonCodec<PairedMac>::write(const PairedMac& value) {
    return JsonObjectOut()
        .put("name", value.name)
        .put("host", value.host)
        .put("port", value.port)
        .put("certFingerprint", value.certFingerprint)
        .put("sessionToken", value.sessionToken)
        .putOptional("macAddress", value.macAddress)
        .putOptional("macKind", value.macKind)
        .take();
}

QuorlConfig JsonCodec<QuorlConfig>::read(const JsonIn& in) {
    return {
        .pairedMacs = in.required<std::vector<PairedMac>>("pairedMacs"),
        .activeWidgetId = in.optional<std::string>("activeWidgetId"),
    };
}

OrderedJson JsonCodec<QuorlConfig>::write(const QuorlConfig& value) {
    // The active widget is written through putOptional, as read takes it through optional.
    return JsonObjectOut()
        .put("pairedMacs", value.pairedMacs)
        .putOptional("activeWidgetId", value.activeWidgetId)
        .take();
}

}  // namespace quorl::kit
