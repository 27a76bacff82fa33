#include "QuorlServer/HubHttp.h"

#include "QuorlKit/Protocol/QuorlProtocol.h"

namespace quorl::server::HubHttp {

std::optional<std::string> bearerToken(const http::RequestHead& request) {
    auto value = request.header(kit::QuorlProtocol::Header::authorization);
    constexpr auto prefix = kit::QuorlProtocol::Header::bearerPrefix;
    if (!value || !value->starts_with(prefix)) return std::nullopt;
    return std::string(value->substr(prefix.size()));
}

std::string sseFrame(const kit::DataEnvelope& envelope) {
    return "data: " + jsonText(envelope) + "\n\n";
}

std::string percentEncodeSegment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace quorl::server::HubHttp
