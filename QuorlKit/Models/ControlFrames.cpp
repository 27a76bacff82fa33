/*
 * Implements the "type"-tagged JSON form of control-channel messages and authentication frames.
 * type() maps the variant's active index to its wire tag. write starts every object with that tag
 * through typed, then visits the variant to add the kind's fields. read does the reverse,
 * comparing the tag string and building the value through the matching factory. An unknown tag
 * fails with the error placed at the "type" member's path.
 */
#include "QuorlKit/Models/ControlAuth.h"
#include "QuorlKit/Models/ControlMessage.h"

namespace quorl::kit {

namespace {

// Overloaded merges several lambdas into one visitor, so std::visit calls the lambda whose
// parameter matches the active alternative.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// clang 14 (the fuzzing build) does not deduce aggregate template arguments on its own.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The tag is put before any of the kind's fields are added.
JsonObjectOut typed(std::string_view type) {
    JsonObjectOut out;
    out.put("type", std::string(type));
    return out;
}

}  // namespace

std::string_view ControlMessage::type() const {
    static constexpr std::string_view kTypes[] = {
        "setActiveWidget", "reload",       "appearance", "capability", "ping",
        "hotkeyHints",     "showLauncher", "openWidget", "disconnect", "offline"};
    // index() follows the Value variant's alternative order, so this table must list the tags in
    // that same order; index 2 is Appearance, giving "appearance".
    return kTypes[value.index()];
}

ControlMessage JsonCodec<ControlMessage>::read(const JsonIn& in) {
    auto type = in.required<std::string>("type");
    if (type == "setActiveWidget") return ControlMessage::setActiveWidget(in.required<std::string>("id"));
    if (type == "reload") return ControlMessage::reload(in.required<std::string>("widgetId"));
    if (type == "appearance") return ControlMessage::appearance(in.required<bool>("dark"));
    if (type == "capability") {
        // Binding name before status fixes which key is read first, because the order in which
        // function arguments are evaluated is unspecified.
        auto name = in.required<std::string>("name");
        return ControlMessage::capability(std::move(name), in.required<std::string>("status"));
    }
    if (type == "ping") return ControlMessage::ping();
    if (type == "hotkeyHints") return ControlMessage::hotkeyHints(in.required<bool>("on"));
    if (type == "showLauncher") return ControlMessage::showLauncher();
    if (type == "openWidget") return ControlMessage::openWidget(in.required<std::string>("id"));
    // disconnect reads its device id from "id", matching the key write uses below.
    if (type == "disconnect") return ControlMessage::disconnect(in.required<std::string>("id"));
    if (type == "offline") return ControlMessage::offline();
    // A JsonIn over the "type" member itself makes the failure point at that key's path rather
    // than at the whole object.
    JsonIn(in.value()["type"], joinPath(in.path(), "type"))
        .fail(DecodeError::Kind::dataCorrupted, "unknown control message type \"" + type + "\"");
}

OrderedJson JsonCodec<ControlMessage>::write(const ControlMessage& message) {
    auto out = typed(message.type());
    std::visit(
        Overloaded{
            [&](const ControlMessage::SetActiveWidget& m) { out.put("id", m.id); },
            [&](const ControlMessage::Reload& m) { out.put("widgetId", m.widgetId); },
            [&](const ControlMessage::Appearance& m) { out.put("dark", m.dark); },
            [&](const ControlMessage::Capability& m) { out.put("name", m.name).put("status", m.status); },
            [&](const ControlMessage::HotkeyHints& m) { out.put("on", m.on); },
            [&](const ControlMessage::OpenWidget& m) { out.put("id", m.id); },
            [&](const ControlMessage::Disconnect& m) { out.put("id", m.deviceId); },
            [](const auto&) {},
        },
        message.value);
    return out.take();
}

std::string_view ControlAuth::type() const {
    static constexpr std::string_view kTypes[] = {"challenge", "response", "accepted", "rejected"};
    // This order matches ControlAuth::Value, with challenge at 0 through rejected at 3.
    return kTypes[value.index()];
}

ControlAuth JsonCodec<ControlAuth>::read(const JsonIn& in) {
    auto type = in.required<std::string>("type");
    if (type == "challenge") return ControlAuth::challenge(in.required<std::string>("nonce"));
    if (type == "response") {
        // deviceId is bound first for the same argument-order reason as in capability.
        auto deviceId = in.required<std::string>("deviceId");
        return ControlAuth::response(std::move(deviceId), in.required<std::string>("mac"));
    }
    if (type == "accepted") return ControlAuth::accepted();
    if (type == "rejected") return ControlAuth::rejected();
    JsonIn(in.value()["type"], joinPath(in.path(), "type"))
        .fail(DecodeError::Kind::dataCorrupted, "unknown authentication frame type \"" + type + "\"");
}

OrderedJson JsonCodec<ControlAuth>::write(const ControlAuth& frame) {
    auto out = typed(frame.type());
    std::visit(Overloaded{
                   [&](const ControlAuth::Challenge& m) { out.put("nonce", m.nonce); },
                   [&](const ControlAuth::Response& m) { out.put("deviceId", m.deviceId).put("mac", m.mac); },
                   [](const auto&) {},
               },
               frame.value);
    return out.take();
}

}  // namespace quorl::kit
