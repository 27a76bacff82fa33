// The device API: pairing, the session routes a paired phone calls, and the write-token data route.
#include <charconv>

#include "Platform/Http/Router.h"
#include "Platform/Http/Status.h"
#include "QuorlKit/Models/MCPToolDTOs.h"
#include "QuorlKit/Models/Pairing.h"
#include "QuorlKit/Protocol/QuorlProtocol.h"
#include "QuorlServer/HubHttp.h"
#include "QuorlServer/HubRoutes.h"
#include "QuorlServer/ListAnswer.h"
#include "QuorlServer/QuorlHubServer.h"

namespace quorl::server {

namespace {

using http::Request;
using http::Response;
namespace status = http::status;
namespace Path = kit::QuorlProtocol::Path;
using HubHttp::decodeBody;
using HubHttp::jsonResponse;

// The optional is dereferenced unchecked, so the name must be one that the route's path template
// supplies.
std::string param(const Request& request, std::string_view name) {
    return std::string(*request.param(name));
}

// A base-10 signed 64-bit integer: one optional "+" or "-", then one or more ASCII digits, nothing else.
std::optional<std::int64_t> parseVersion(std::string_view text) {
    // The sign is noted before it is stripped, so the digit check below sees digits only: "-5"
    // gives negative true and text "5".
    bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    // An empty remainder rejects "", "+" and "-". Any other character, including a second sign or
    // a space, rejects the whole text.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // Only the minus is put back, so from_chars gets "-5" or "5" and never "+5". Its own range
    // check then decides the edge: "-9223372036854775808" fits, while "9223372036854775808" fails
    // as out of range.
    std::string number = negative ? "-" + std::string(text) : std::string(text);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Both a range error and leftover characters end as nullopt, which the revert route answers
    // with 400.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// The open widget a foreground report names: a string "widgetId" of an object, else none.
std::optional<std::string> reportedWidget(std::string_view body) {
    // A body that is not JSON, not an object, lacks widgetId or holds a non-string there yields
    // none.
    auto value = decodeBody<kit::JSONValue>(body);
    const auto* object = value ? value->ifObject() : nullptr;
    if (!object) return std::nullopt;
    auto member = object->find("widgetId");
    if (member == object->end() || !member->second.ifString()) return std::nullopt;
    return *member->second.ifString();
}

}  // namespace

// Pairing takes an empty guard. The read routes, the event stream, the control channel and the
// write routes are then added onto the same router, in that order.
http::Router QuorlHubServer::makeDeviceRouter() {
    http::Router router;
    // The handlers capture local copies like this one, never this.
    auto pairing = pairing_;
    router.post(
        Path::pair,
        http::Route{
            .guard = {}, .readsBody = true, .blocking = true, .handler = [pairing](const Request& request) {
                auto pairRequest = decodeBody<kit::PairRequest>(request.body);
                if (!pairRequest) return Response::empty(status::kBadRequest);
                auto answer = pairing->pair(*pairRequest, HubStore::systemClock());
                // A refused pairing goes out through HubRoutes::refused with its error; a success
                // is the answer sent as JSON.
                if (!answer) return HubRoutes::refused(answer.error());
                return jsonResponse(*answer);
            }});
    addDeviceReadRoutes(router);
    addEventStream(router);
    addControlChannel(router);
    addDeviceWriteRoutes(router);
    return router;
}

void QuorlHubServer::addDeviceReadRoutes(http::Router& router) {
    // One session guard is built here and shared by the guarded routes below. Unpair takes an
    // empty guard and checks the bearer token itself.
    auto session = HubRoutes::sessionGuard(pairing_);
    auto store = store_;
    auto pairing = pairing_;

    router.get(Path::widgetTemplate, HubRoutes::guarded(session, [store](const Request& request) {
                   auto html = store->sharedHtml(param(request, "id"));
                   if (!html) return Response::empty(status::kNotFound);
                   return Response::withSharedBody("text/html; charset=utf-8", std::move(html));
               }));
    router.get(Path::widgetIconTemplate, HubRoutes::guarded(session, [store](const Request& request) {
                   auto png = store->iconPNG(param(request, "id"));
                   if (!png) return Response::empty(status::kNotFound);
                   return Response::withBody("image/png", std::move(*png));
               }));
    router.get(Path::dataTemplate, HubRoutes::guarded(session, [store](const Request& request) {
                   auto envelope = store->data(param(request, "id"));
                   if (!envelope) return Response::empty(status::kNotFound);
                   return jsonResponse(*envelope);
               }));
    router.get(Path::active, HubRoutes::guarded(
                                 session, [store](const Request&) { return jsonResponse(store->active()); }));
    // One ListAnswer is built per router and shared by every call to the widgets route, so
    // whatever it holds lives across requests.
    auto listAnswer = std::make_shared<ListAnswer>(store);
    router.get(Path::widgets,
               HubRoutes::guarded(session, [listAnswer](const Request&) { return listAnswer->response(); }));
    router.post(Path::setActiveTemplate, HubRoutes::guardedSaving(session, [store](const Request& request) {
                    return HubRoutes::emptyAnswer(store->setActive(param(request, "id")));
                }));
    // The phone's own unpair: found by its session token, looked up and removed in one turn.
    router.post(Path::unpair,
                http::Route{.guard = {}, .blocking = true, .handler = [pairing](const Request& request) {
                                auto token = HubHttp::bearerToken(request);
                                // A missing Authorization header, or one without the bearer
                                // prefix, is answered 401 before the pairing object is consulted.
                                if (!token) return Response::empty(status::kUnauthorized);
                                auto removed = pairing->unpairSession(*token);
                                if (!removed) return HubRoutes::refused(removed.error());
                                return Response::empty(status::kOk);
                            }});
}

void QuorlHubServer::addDeviceWriteRoutes(http::Router& router) {
    auto session = HubRoutes::sessionGuard(pairing_);
    auto store = store_;
    auto broadcaster = broadcaster_;
    // The callbacks are copied now, so replacing a member callback after the router is built does
    // not reach these routes.
    auto onCapabilityRequest = onCapabilityRequest_;
    auto onPulse = onPulse_;

    router.post(Path::capabilityTemplate,
                HubRoutes::guarded(session, [onCapabilityRequest](const Request& request) {
                    // With no callback set, the route still answers 202.
                    if (onCapabilityRequest) onCapabilityRequest(param(request, "name"));
                    return Response::empty(status::kAccepted);
                }));
    router.post(Path::pulse, HubRoutes::guardedWithBody(session, [onPulse](const Request& request) {
                    auto pulse = decodeBody<kit::JSONValue>(request.body);
                    // A body that does not decode reaches onPulse as an empty JSON object instead
                    // of being refused.
                    if (onPulse) onPulse(pulse ? *pulse : kit::JSONValue(kit::JSONValue::Object{}));
                    return Response::empty(status::kAccepted);
                }));
    router.post(Path::foreground, HubRoutes::guardedWithBody(session, [broadcaster](const Request& request) {
                    // A body naming no widget sets the open widget to none rather than keeping the
                    // previous one.
                    broadcaster->setOpenWidgetId(reportedWidget(request.body));
                    return Response::empty(status::kOk);
                }));
    router.post(Path::deleteWidgetTemplate,
                HubRoutes::guardedSaving(session, [store](const Request& request) {
                    return HubRoutes::emptyAnswer(store->deleteWidget(param(request, "id")));
                }));
    router.post(Path::widgetsOrder,
                HubRoutes::guardedSavingWithBody(session, [store](const Request& request) {
                    auto ids = decodeBody<std::vector<std::string>>(request.body);
                    // The body must decode as a JSON array of strings. Anything else is 400, and
                    // the store is not touched.
                    if (!ids) return Response::empty(status::kBadRequest);
                    return HubRoutes::emptyAnswer(store->setOrder(*ids));
                }));
    router.get(Path::widgetVersionsTemplate, HubRoutes::guarded(session, [store](const Request& request) {
                   return jsonResponse(kit::ListVersionsResult{store->versions(param(request, "id"))});
               }));
    router.post(Path::revertWidgetTemplate,
                HubRoutes::guardedSaving(session, [store](const Request& request) {
                    // The version must be a whole signed decimal: "3" and "-1" pass, while "3.0"
                    // or an empty value give 400.
                    auto version = parseVersion(*request.param("version"));
                    if (!version) return Response::empty(status::kBadRequest);
                    return HubRoutes::emptyAnswer(store->revert(param(request, "id"), *version));
                }));
    router.post(
        Path::dataTemplate,
        HubRoutes::guardedWithBody(HubRoutes::writeTokenGuard(pairing_), [store](const Request& request) {
            auto data = decodeBody<kit::JSONValue>(request.body);
            if (!data) return Response::empty(status::kUnprocessableContent);
            double ts = HubStore::systemClock();
            store->pushData(param(request, "id"), std::move(*data), ts);
            return Response::empty(status::kOk);
        }));
}

}  // namespace quorl::server
