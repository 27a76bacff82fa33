// The strings and numbers both ends of the hub protocol agree on: route paths and templates, path
// builders, header names, the DNS-SD service type and the bridge names a widget page sees.
// Builders concatenate exactly (no escaping, no validation); clients escape ids themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorl::kit::QuorlProtocol {

// Joined, type and domain give the DNS-SD name "_quorl._tcp.local.".
inline constexpr std::string_view mdnsServiceType = "_quorl._tcp";
inline constexpr std::string_view mdnsServiceDomain = "local.";
// In milliseconds, so 1500 is 1.5 seconds.
inline constexpr std::int64_t defaultRefreshMs = 1500;
// In seconds, unlike defaultRefreshMs, so 120.0 is two minutes.
inline constexpr double pairingTokenTTLSeconds = 120.0;

namespace Path {

// Fixed routes without parameters, used exactly as written.
inline constexpr std::string_view control = "/control";
inline constexpr std::string_view widgets = "/widgets";
inline constexpr std::string_view pair = "/pair";
inline constexpr std::string_view active = "/active";
inline constexpr std::string_view pulse = "/api/pulse";
inline constexpr std::string_view foreground = "/api/foreground";
inline constexpr std::string_view unpair = "/api/unpair";
inline constexpr std::string_view widgetsOrder = "/api/widgets/order";

// Each ":name" segment stands for one path segment, and the matching builder fills that segment
// with its argument. For example, widgetTemplate is "/widget/:id" and widget("w1") gives
// "/widget/w1".
inline constexpr std::string_view widgetTemplate = "/widget/:id";
inline constexpr std::string_view widgetIconTemplate = "/widget/:id/icon";
inline constexpr std::string_view dataTemplate = "/api/data/:id";
inline constexpr std::string_view dataStreamTemplate = "/api/data/:id/stream";
inline constexpr std::string_view actionTemplate = "/api/action/:widgetId/:actionId";
inline constexpr std::string_view deleteWidgetTemplate = "/api/widget/:id/delete";
inline constexpr std::string_view widgetVersionsTemplate = "/api/widget/:id/versions";
inline constexpr std::string_view revertWidgetTemplate = "/api/widget/:id/revert/:version";
inline constexpr std::string_view capabilityTemplate = "/api/capability/:name/request";
inline constexpr std::string_view setActiveTemplate = "/api/active/:id";

// Ids go in unescaped, so an id "a/b" gives "/widget/a/b", which is one segment more than the
// template.
std::string widget(std::string_view id);
std::string widgetIcon(std::string_view id);
std::string data(std::string_view id);
std::string dataStream(std::string_view id);
std::string action(std::string_view widgetId, std::string_view actionId);
std::string deleteWidget(std::string_view id);
std::string widgetVersions(std::string_view id);
std::string revertWidget(std::string_view id, std::int64_t version);
std::string capability(std::string_view name);
std::string setActive(std::string_view id);

namespace Admin {

// versions, pushData and dataEndpoint also have builders below that add "/" and an id.
inline constexpr std::string_view publish = "/admin/publish";
inline constexpr std::string_view update = "/admin/update";
inline constexpr std::string_view setIcon = "/admin/set-icon";
inline constexpr std::string_view versions = "/admin/versions";
inline constexpr std::string_view revert = "/admin/revert";
// Admin::setActive and Admin::deleteWidget are constants that share names with builders in Path,
// and the namespace decides which one is meant.
inline constexpr std::string_view setActive = "/admin/set-active";
inline constexpr std::string_view list = "/admin/list";
inline constexpr std::string_view deleteWidget = "/admin/delete";
inline constexpr std::string_view pushData = "/admin/data";
inline constexpr std::string_view dataEndpoint = "/admin/data-endpoint";
inline constexpr std::string_view pairStatus = "/admin/pair-status";
inline constexpr std::string_view registerAction = "/admin/register-action";

std::string versionsOf(std::string_view id);
std::string pushDataTo(std::string_view id);
std::string dataEndpointOf(std::string_view id);

}  // namespace Admin
}  // namespace Path

namespace Header {

inline constexpr std::string_view authorization = "Authorization";
// bearerPrefix already ends in a space, so the token is appended directly: bearerPrefix followed
// by "abc" gives "Bearer abc".
inline constexpr std::string_view bearerPrefix = "Bearer ";
inline constexpr std::string_view schemaVersion = "X-Quorl-Schema";

}  // namespace Header

namespace WebBridge {

// The page side of the bridge must use these same names, so renaming one here needs the same
// change there.
inline constexpr std::string_view globalName = "QUORL";
inline constexpr std::string_view onDataKey = "onData";
inline constexpr std::string_view deliverKey = "__deliver";
inline constexpr std::string_view callbackKey = "__cb";
inline constexpr std::string_view triggerKey = "trigger";
inline constexpr std::string_view messageHandlerName = "quorl";

}  // namespace WebBridge

}  // namespace quorl::kit::QuorlProtocol
