// The loopback admin API: eleven routes, every one behind the write token.
#include "Platform/Http/Router.h"
#include "Platform/Http/Status.h"
#include "QuorlKit/Models/MCPToolDTOs.h"
#include "QuorlKit/Net/HubURL.h"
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
namespace Admin = kit::QuorlProtocol::Path::Admin;
using HubHttp::decodeBody;
using HubHttp::jsonResponse;

// Appends a ":id" parameter segment; the handlers on such routes read it back through
// request.param("id").
std::string withId(std::string_view path) {
    return std::string(path) + "/:id";
}

// The size limits of publish and update: the HTML first, then a PNG icon's decoded bytes.
std::optional<Response> checkSizes(const std::string* html, const std::optional<kit::WidgetIcon>& icon) {
    // A null html, as setIcon passes, skips the HTML limit; either limit exceeded answers Content
    // Too Large with an empty body, and a nullopt result means both fit.
    if (html && html->size() > QuorlHubServer::kMaxHtmlBytes)
        return Response::empty(status::kContentTooLarge);
    if (HubRoutes::iconTooLarge(icon, QuorlHubServer::kMaxIconBytes)) {
        return Response::empty(status::kContentTooLarge);
    }
    return std::nullopt;
}

}  // namespace

// The shared services are copied into locals first, so each handler captures them by value and
// none captures this; every route is wrapped with the same write-token guard.
http::Router QuorlHubServer::makeAdminRouter() {
    http::Router router;
    auto guard = HubRoutes::writeTokenGuard(pairing_);
    auto store = store_;
    auto pairing = pairing_;
    auto broadcaster = broadcaster_;
    auto publicHost = publicHost_;
    auto boundPort = boundPort_;

    // Refusals come in this order: an undecodable body is Bad Request, then the size limits, then
    // the store's own refusal mapped by HubRoutes::refused; only a success returns the new id as
    // JSON.
    router.post(Admin::publish, HubRoutes::guardedSavingWithBody(guard, [store](const Request& request) {
                    auto args = decodeBody<kit::PublishWidgetArgs>(request.body);
                    if (!args) return Response::empty(status::kBadRequest);
                    if (auto refusal = checkSizes(&args->html, args->icon)) return *refusal;
                    // The count limit is handed to the store rather than checked here, so the
                    // check and the publish are one store call.
                    auto id = store->publishIfCountAtMost(kMaxWidgetsBeforePublish, std::move(args->name),
                                                          std::move(args->html), args->refreshMs,
                                                          std::move(args->icon));
                    if (!id) return HubRoutes::refused(id.error());
                    return jsonResponse(kit::PublishWidgetResult{*id});
                }));

    router.post(Admin::update, HubRoutes::guardedSavingWithBody(guard, [store](const Request& request) {
                    auto args = decodeBody<kit::UpdateWidgetArgs>(request.body);
                    if (!args) return Response::empty(status::kBadRequest);
                    // Same limits as publish, applied before the store sees the update.
                    if (auto refusal = checkSizes(&args->html, args->icon)) return *refusal;
                    return HubRoutes::emptyAnswer(
                        store->update(args->id, std::move(args->html), std::move(args->icon)));
                }));

    router.post(Admin::setIcon, HubRoutes::guardedSavingWithBody(guard, [store](const Request& request) {
                    auto args = decodeBody<kit::SetWidgetIconArgs>(request.body);
                    if (!args) return Response::empty(status::kBadRequest);
                    if (auto refusal = checkSizes(nullptr, args->icon)) return *refusal;
                    return HubRoutes::emptyAnswer(store->setIcon(args->id, args->icon));
                }));

    router.get(
        withId(Admin::versions), HubRoutes::guarded(guard, [store](const Request& request) {
            // The id comes from the path, not a body, so this GET decodes nothing and answers with
            // the store's version list as JSON.
            return jsonResponse(kit::ListVersionsResult{store->versions(std::string(*request.param("id")))});
        }));

    router.post(Admin::revert, HubRoutes::guardedSavingWithBody(guard, [store](const Request& request) {
                    auto args = decodeBody<kit::RevertWidgetArgs>(request.body);
                    if (!args) return Response::empty(status::kBadRequest);
                    // Revert and the id-only POSTs below pass the store's result straight to
                    // emptyAnswer after the Bad Request check.
                    return HubRoutes::emptyAnswer(store->revert(args->id, args->version));
                }));

    router.post(Admin::setActive, HubRoutes::guardedSavingWithBody(guard, [store](const Request& request) {
                    auto args = decodeBody<kit::WidgetIDArgs>(request.body);
                    if (!args) return Response::empty(status::kBadRequest);
                    return HubRoutes::emptyAnswer(store->setActive(args->id));
                }));

    // One ListAnswer is made per router and shared by every list request rather than built per
    // call.
    auto listAnswer = std::make_shared<ListAnswer>(store);
    router.get(Admin::list,
               HubRoutes::guarded(guard, [listAnswer](const Request&) { return listAnswer->response(); }));

    router.post(Admin::deleteWidget, HubRoutes::guardedSavingWithBody(guard, [store](const Request& request) {
                    auto args = decodeBody<kit::WidgetIDArgs>(request.body);
                    if (!args) return Response::empty(status::kBadRequest);
                    return HubRoutes::emptyAnswer(store->deleteWidget(args->id));
                }));

    // Unlike the other POSTs, an undecodable body here is Unprocessable Content rather than Bad
    // Request, and any JSON value is accepted as data.
    router.post(withId(Admin::pushData), HubRoutes::guardedWithBody(guard, [store](const Request& request) {
                    auto data = decodeBody<kit::JSONValue>(request.body);
                    if (!data) return Response::empty(status::kUnprocessableContent);
                    // The timestamp is the hub's clock at the moment the request is handled.
                    double ts = HubStore::systemClock();
                    store->pushData(std::string(*request.param("id")), std::move(*data), ts);
                    return Response::empty(status::kOk);
                }));

    router.get(withId(Admin::dataEndpoint),
               HubRoutes::guarded(guard, [pairing, publicHost, boundPort](const Request& request) {
                   // The id goes back out as one escaped path segment, so the URL names its own route.
                   auto id = kit::HubURL::pathSegment(*request.param("id"));
                   // The port is read from boundPort when the request arrives, not when the router
                   // is built.
                   auto url = "https://" + publicHost + ":" + std::to_string(boundPort->load()) +
                              kit::QuorlProtocol::Path::data(id);
                   // The answer pairs that URL with the current write token.
                   return jsonResponse(kit::DataEndpoint{std::move(url), pairing->writeToken()});
               }));

    router.get(Admin::pairStatus, HubRoutes::guarded(guard, [pairing, broadcaster](const Request&) {
                   auto records = pairing->records();  // oldest pairing first
                   // No pairing record answers unpaired, not connected and with no name; otherwise
                   // paired, connected when at least one client is subscribed, and named after the
                   // front record.
                   if (records.empty()) return jsonResponse(kit::PairStatus{false, false, std::nullopt});
                   // Connected only while a control channel is actually authenticated.
                   return jsonResponse(
                       kit::PairStatus{true, broadcaster->clientCount() > 0, records.front().deviceName});
               }));

    return router;
}

}  // namespace quorl::server
