/*
 * Answers each tools/call by looking up the tool's exact name in a fixed table of plain functions.
 * Each handler decodes the arguments into the kit's record for that tool, makes one QuorlClient
 * request, and turns the outcome into reply text or a ToolError. Decode errors and client errors
 * both become a ToolError holding their description, and call then prefixes "Error: " and sets the
 * error flag. list_versions and list_widgets reply with the hub's record as compact JSON text,
 * while the others reply with a sentence built from the decoded arguments or the response. The
 * only state the handlers share is the client reference held by WidgetTools.
 */
#include "quorl-mcp/WidgetTools.h"

#include <array>
#include <string_view>

#include "QuorlKit/Json/Codec.h"

namespace quorl::tools {

namespace {

using kit::QuorlClient;
using Reply = kit::Result<std::string, ToolError>;

// Together with the overload below, this lets each handler write failed(x.error()) whether
// decoding or the request failed.
ToolError failed(const kit::DecodeError& error) {
    return {error.description()};
}

ToolError failed(const kit::QuorlClientError& error) {
    return {error.description()};
}

// The record as compact JSON, with "/" written as "\/" the way the assistants have always received it
// (outside strings compact JSON has no slash, so escaping every one changes only string contents).
template <class T>
Reply asJsonText(const T& record) {
    // Encoding can fail; its error becomes a ToolError instead of a partial text.
    auto text = kit::encode(record);
    if (!text) return ToolError{text.error().description()};
    std::string escaped;
    escaped.reserve(text->size());
    // Each slash gains a backslash in front of it, so {"url":"a/b"} becomes {"url":"a\/b"}. The
    // reserve above is only a lower bound, since each slash adds one byte.
    for (char c : *text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The arguments are not decoded at all, so any arguments are accepted.
Reply pairStatus(const QuorlClient& client, const nlohmann::json&) {
    auto status = client.pairStatus();
    if (!status) return failed(status.error());
    return pairingReply(*status);
}

Reply publishWidget(const QuorlClient& client, const nlohmann::json& arguments) {
    auto args = kit::decodeJson<kit::PublishWidgetArgs>(arguments);
    if (!args) return failed(args.error());
    auto published = client.publishWidget(*args);
    if (!published) return failed(published.error());
    // The id comes from the hub's response, not from the arguments.
    return "Published and set active. Widget id: " + published->id;
}

Reply updateWidget(const QuorlClient& client, const nlohmann::json& arguments) {
    auto args = kit::decodeJson<kit::UpdateWidgetArgs>(arguments);
    if (!args) return failed(args.error());
    // The request's success value is discarded. The reply is built from the decoded id alone.
    if (auto sent = client.updateWidget(*args); !sent) return failed(sent.error());
    return "Updated widget " + args->id + ". If it's active, the phone reloads it.";
}

Reply setWidgetIcon(const QuorlClient& client, const nlohmann::json& arguments) {
    auto args = kit::decodeJson<kit::SetWidgetIconArgs>(arguments);
    if (!args) return failed(args.error());
    if (auto sent = client.setWidgetIcon(*args); !sent) return failed(sent.error());
    // The kind is written by its raw name, so the reply names the kind of icon that was sent.
    return "Set the " + std::string(kit::WidgetIcon::rawValue(args->icon.kind)) + " icon on widget " +
           args->id + ".";
}

Reply listVersions(const QuorlClient& client, const nlohmann::json& arguments) {
    auto args = kit::decodeJson<kit::WidgetIDArgs>(arguments);
    if (!args) return failed(args.error());
    auto versions = client.listVersions(args->id);
    if (!versions) return failed(versions.error());
    return asJsonText(*versions);
}

Reply revertWidget(const QuorlClient& client, const nlohmann::json& arguments) {
    auto args = kit::decodeJson<kit::RevertWidgetArgs>(arguments);
    if (!args) return failed(args.error());
    if (auto sent = client.revertWidgetAdmin(*args); !sent) return failed(sent.error());
    // Example: id "w1" and version 3 give "Reverted widget w1 to v3 (applied as a new current
    // version)."
    return "Reverted widget " + args->id + " to v" + std::to_string(args->version) +
           " (applied as a new current version).";
}

Reply setActiveWidget(const QuorlClient& client, const nlohmann::json& arguments) {
    auto args = kit::decodeJson<kit::WidgetIDArgs>(arguments);
    if (!args) return failed(args.error());
    if (auto sent = client.setActiveWidget(args->id); !sent) return failed(sent.error());
    return "Now showing widget " + args->id + " on the phone.";
}

Reply listWidgets(const QuorlClient& client, const nlohmann::json&) {
    auto widgets = client.listWidgets();
    if (!widgets) return failed(widgets.error());
    return asJsonText(*widgets);
}

Reply deleteWidget(const QuorlClient& client, const nlohmann::json& arguments) {
    auto args = kit::decodeJson<kit::WidgetIDArgs>(arguments);
    if (!args) return failed(args.error());
    if (auto sent = client.deleteWidget(args->id); !sent) return failed(sent.error());
    return "Deleted widget " + args->id + ".";
}

Reply pushData(const QuorlClient& client, const nlohmann::json& arguments) {
    auto args = kit::decodeJson<kit::PushDataArgs>(arguments);
    if (!args) return failed(args.error());
    // The decoded data is passed to the hub as it was given.
    if (auto sent = client.pushDataAdmin(args->id, args->data); !sent) return failed(sent.error());
    return "Pushed data to " + args->id + ".";
}

Reply getDataEndpoint(const QuorlClient& client, const nlohmann::json& arguments) {
    auto args = kit::decodeJson<kit::WidgetIDArgs>(arguments);
    if (!args) return failed(args.error());
    auto endpoint = client.dataEndpoint(args->id);
    if (!endpoint) return failed(endpoint.error());
    // The reply has two lines. The second, "Authorization: Bearer <token>", can be pasted as a
    // header.
    return "POST JSON to " + endpoint->url + " with header:\nAuthorization: Bearer " + endpoint->token;
}

// The name views a string literal, and run is a plain function pointer, so the table below can be
// constexpr.
struct Entry {
    std::string_view name;
    Reply (*run)(const QuorlClient&, const nlohmann::json& arguments);
};

// The array size is deduced as 11. Lookup goes only by name, so the order here does not affect
// dispatch.
constexpr std::array kTools = {
    Entry{"pair_status", pairStatus},
    Entry{"publish_widget", publishWidget},
    Entry{"update_widget", updateWidget},
    Entry{"set_widget_icon", setWidgetIcon},
    Entry{"list_versions", listVersions},
    Entry{"revert_widget", revertWidget},
    Entry{"set_active_widget", setActiveWidget},
    Entry{"list_widgets", listWidgets},
    Entry{"delete_widget", deleteWidget},
    Entry{"push_data", pushData},
    Entry{"get_data_endpoint", getDataEndpoint},
};

}  // namespace

// With no phone paired, the reply is fixed text. Otherwise a missing device name reads "a device",
// so a paired but disconnected phone with no name gives "Paired with a device (connected: false)."
std::string pairingReply(const kit::PairStatus& status) {
    if (!status.paired)
        return "No phone is paired yet — open the Quorl app on this computer and scan the QR.";
    return "Paired with " + status.deviceName.value_or("a device") +
           " (connected: " + (status.connected ? "true" : "false") + ").";
}

kit::Result<std::string, ToolError> WidgetTools::handle(const std::string& name,
                                                        const nlohmann::json& arguments) const {
    // This is a linear scan with exact, case-sensitive comparison.
    for (const auto& tool : kTools) {
        if (tool.name == name) return tool.run(client_, arguments);
    }
    // Unknown names fail here without any request to the client.
    return ToolError{"Unknown tool: " + name};
}

mcp::ToolResult WidgetTools::call(const std::string& name, const nlohmann::json& arguments) const {
    auto reply = handle(name, arguments);
    // A failure becomes tool output with the error flag set.
    if (!reply) return {"Error: " + reply.error().description, true};
    // The reply string is moved out, not copied.
    return {std::move(reply).value(), false};
}

}  // namespace quorl::tools
