/*
 * Helpers for the hub's HTTP handlers: taking the bearer token from a request head, and framing an
 * envelope as one server-sent event.
 */
#include "QuorlServer/HubHttp.h"

#include "QuorlKit/Protocol/QuorlProtocol.h"

namespace quorl::server::HubHttp {

std::optional<std::string> bearerToken(const http::RequestHead& request) {
    auto value = request.header(kit::QuorlProtocol::Header::authorization);
    constexpr auto prefix = kit::QuorlProtocol::Header::bearerPrefix;
    // The header must begin with the prefix exactly, case included. The rest, even if empty, is
    // the token.
    if (!value || !value->starts_with(prefix)) return std::nullopt;
    return std::string(value->substr(prefix.size()));
}

std::string sseFrame(const kit::DataEnvelope& envelope) {
    // The blank line that ends the frame is what makes the client dispatch the event.
    return "data: " + jsonText(envelope) + "\n\n";
}

}  // namespace quorl::server::HubHttp
