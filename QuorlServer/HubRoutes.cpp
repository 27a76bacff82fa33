/*
 * Supplies the pieces the hub's route tables are built from. Each guard reads the bearer token
 * with HubHttp::bearerToken and asks the shared PairingService about it: it returns nothing to let
 * the request through, or an empty 401 to stop it. The four route builders differ only in the
 * readsBody and blocking flags they set on http::Route. The refused() overloads and emptyAnswer()
 * turn store and pairing refusals into empty replies. iconTooLarge measures a PNG icon's decoded
 * size.
 */
#include "QuorlServer/HubRoutes.h"

#include "Platform/Http/Status.h"
#include "QuorlServer/Base64.h"
#include "QuorlServer/HubHttp.h"

namespace quorl::server::HubRoutes {

http::Guard writeTokenGuard(std::shared_ptr<PairingService> pairing) {
    // The lambda owns a copy of the shared_ptr, so the PairingService lives as long as any guard
    // built from it. A missing header, another scheme and a wrong token all get the same 401.
    return [pairing = std::move(pairing)](const http::RequestHead& request) -> std::optional<http::Response> {
        auto token = HubHttp::bearerToken(request);
        if (token && pairing->isWriteToken(*token)) return std::nullopt;
        return http::Response::empty(http::status::kUnauthorized);
    };
}

http::Guard sessionGuard(std::shared_ptr<PairingService> pairing) {
    return [pairing = std::move(pairing)](const http::RequestHead& request) -> std::optional<http::Response> {
        auto token = HubHttp::bearerToken(request);
        if (token && pairing->isValidSession(*token)) return std::nullopt;
        return http::Response::empty(http::status::kUnauthorized);
    };
}

http::Route guarded(http::Guard guard, http::Handler handler) {
    return http::Route{.guard = std::move(guard), .readsBody = false, .handler = std::move(handler)};
}

http::Route guardedWithBody(http::Guard guard, http::Handler handler) {
    return http::Route{.guard = std::move(guard), .readsBody = true, .handler = std::move(handler)};
}

http::Route guardedSaving(http::Guard guard, http::Handler handler) {
    // Fields left unnamed keep http::Route's defaults, so this route does not read the body.
    return http::Route{.guard = std::move(guard), .blocking = true, .handler = std::move(handler)};
}

http::Route guardedSavingWithBody(http::Guard guard, http::Handler handler) {
    return http::Route{
        .guard = std::move(guard), .readsBody = true, .blocking = true, .handler = std::move(handler)};
}

http::Response refused(HubStore::Refusal refusal) {
    switch (refusal) {
        case HubStore::Refusal::notFound:
            return http::Response::empty(http::status::kNotFound);
        case HubStore::Refusal::limitReached:
            return http::Response::empty(http::status::kConflict);
        // notStored leaves the switch and gets the 503 below. So does any value outside the three
        // cases.
        case HubStore::Refusal::notStored:
            break;
    }
    return http::Response::empty(http::status::kServiceUnavailable);
}

http::Response refused(PairingService::Refusal refusal) {
    // Only invalid maps to 401. Every other pairing refusal becomes 503.
    return http::Response::empty(refusal == PairingService::Refusal::invalid
                                     ? http::status::kUnauthorized
                                     : http::status::kServiceUnavailable);
}

http::Response emptyAnswer(const HubStore::Outcome<>& outcome) {
    return outcome ? http::Response::empty(http::status::kOk) : refused(outcome.error());
}

bool iconTooLarge(const std::optional<kit::WidgetIcon>& icon, std::size_t maxBytes) {
    if (!icon || icon->kind != kit::WidgetIcon::Kind::png) return false;
    auto bytes = Base64::decode(icon->value);
    // A value that does not decode gives false, so it passes. For example, with maxBytes 100, a
    // value that decodes to 101 bytes gives true and one that decodes to 100 gives false.
    return bytes && bytes->size() > maxBytes;
}

}  // namespace quorl::server::HubRoutes
