/*
 * Implements the path builders by plain concatenation of a fixed prefix, the given id and an
 * optional suffix, reserving the exact length first so there is a single allocation.
 */
#include "QuorlKit/Protocol/QuorlProtocol.h"

namespace quorl::kit::QuorlProtocol {

namespace {

std::string join(std::string_view prefix, std::string_view id, std::string_view suffix = {}) {
    std::string path;
    path.reserve(prefix.size() + id.size() + suffix.size());
    path.append(prefix).append(id).append(suffix);
    return path;
}

}  // namespace

namespace Path {

std::string widget(std::string_view id) {
    return join("/widget/", id);
}
std::string widgetIcon(std::string_view id) {
    return join("/widget/", id, "/icon");
}
std::string data(std::string_view id) {
    return join("/api/data/", id);
}
std::string dataStream(std::string_view id) {
    return join("/api/data/", id, "/stream");
}
std::string action(std::string_view widgetId, std::string_view actionId) {
    // Gives "/api/action/w1/go" for widgetId "w1" and actionId "go". An empty id leaves an empty
    // segment.
    return join("/api/action/", widgetId, "/") + std::string(actionId);
}
std::string deleteWidget(std::string_view id) {
    return join("/api/widget/", id, "/delete");
}
std::string widgetVersions(std::string_view id) {
    return join("/api/widget/", id, "/versions");
}
std::string revertWidget(std::string_view id, std::int64_t version) {
    // The version is written in decimal, so revertWidget("w1", 3) gives "/api/widget/w1/revert/3",
    // and a negative version keeps its minus sign.
    return join("/api/widget/", id, "/revert/") + std::to_string(version);
}
std::string capability(std::string_view name) {
    return join("/api/capability/", name, "/request");
}
std::string setActive(std::string_view id) {
    return join("/api/active/", id);
}

namespace Admin {

std::string versionsOf(std::string_view id) {
    // Equals Admin::versions followed by "/" and the id, for example "/admin/versions/w1".
    return join("/admin/versions/", id);
}
std::string pushDataTo(std::string_view id) {
    return join("/admin/data/", id);
}
std::string dataEndpointOf(std::string_view id) {
    return join("/admin/data-endpoint/", id);
}

}  // namespace Admin
}  // namespace Path
}  // namespace quorl::kit::QuorlProtocol
