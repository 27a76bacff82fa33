// Messages the hub pushes to accepted control-channel clients, tagged by "type". Wire quirks kept on
// purpose: `disconnect` carries its device id under "id", `reload` its widget id under "widgetId".
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "QuorlKit/Json/Codec.h"
#include "QuorlKit/Text/CanonicalText.h"

namespace quorl::kit {

// One message pushed to control clients; the active alternative of value picks both the wire tag
// and the fields that are written.
struct ControlMessage {
    struct SetActiveWidget {
        std::string id;
        friend bool operator==(const SetActiveWidget& a, const SetActiveWidget& b) {
            return CanonicalText::equalFields(a, b, &SetActiveWidget::id);
        }
    };
    struct Reload {
        std::string widgetId;
        friend bool operator==(const Reload& a, const Reload& b) {
            return CanonicalText::equalFields(a, b, &Reload::widgetId);
        }
    };
    struct Appearance {
        bool dark = false;
        friend bool operator==(const Appearance&, const Appearance&) = default;
    };
    // Two free-form strings, read and written under "name" and "status".
    struct Capability {
        std::string name;
        std::string status;
        friend bool operator==(const Capability& a, const Capability& b) {
            return CanonicalText::equalFields(a, b, &Capability::name, &Capability::status);
        }
    };
    // Ping, ShowLauncher and Offline carry nothing beyond their tag; any two of the same kind
    // compare equal.
    struct Ping {
        friend bool operator==(const Ping&, const Ping&) = default;
    };
    struct HotkeyHints {
        bool on = false;
        friend bool operator==(const HotkeyHints&, const HotkeyHints&) = default;
    };
    struct ShowLauncher {
        friend bool operator==(const ShowLauncher&, const ShowLauncher&) = default;
    };
    struct OpenWidget {
        std::string id;
        friend bool operator==(const OpenWidget& a, const OpenWidget& b) {
            return CanonicalText::equalFields(a, b, &OpenWidget::id);
        }
    };
    struct Disconnect {
        std::string deviceId;
        friend bool operator==(const Disconnect& a, const Disconnect& b) {
            return CanonicalText::equalFields(a, b, &Disconnect::deviceId);
        }
    };
    struct Offline {
        friend bool operator==(const Offline&, const Offline&) = default;
    };

    using Value = std::variant<SetActiveWidget, Reload, Appearance, Capability, Ping, HotkeyHints,
                               ShowLauncher, OpenWidget, Disconnect, Offline>;
    // The alternative order must match the kTypes table in ControlMessage::type, which is indexed
    // by value.index(). Adding a kind means adding its tag at the same position and a branch in
    // the codec's read.
    Value value;

    // Each factory builds the matching alternative and moves its string arguments in.
    static ControlMessage setActiveWidget(std::string id) { return {SetActiveWidget{std::move(id)}}; }
    static ControlMessage reload(std::string widgetId) { return {Reload{std::move(widgetId)}}; }
    static ControlMessage appearance(bool dark) { return {Appearance{dark}}; }
    static ControlMessage capability(std::string name, std::string status) {
        return {Capability{std::move(name), std::move(status)}};
    }
    static ControlMessage ping() { return {Ping{}}; }
    static ControlMessage hotkeyHints(bool on) { return {HotkeyHints{on}}; }
    static ControlMessage showLauncher() { return {ShowLauncher{}}; }
    static ControlMessage openWidget(std::string id) { return {OpenWidget{std::move(id)}}; }
    static ControlMessage disconnect(std::string deviceId) { return {Disconnect{std::move(deviceId)}}; }
    static ControlMessage offline() { return {Offline{}}; }

    // The "type" string of this message's kind.
    std::string_view type() const;

    // Defaulted equality compares the variants: different kinds are unequal, and the same kind
    // uses that alternative's operator==, which for string payloads goes through
    // CanonicalText::equalFields.
    friend bool operator==(const ControlMessage&, const ControlMessage&) = default;
};

// The bodies map each alternative to its tag and fields, and map an unknown tag to a decode
// failure.
template <>
struct JsonCodec<ControlMessage> {
    static ControlMessage read(const JsonIn& in);
    static OrderedJson write(const ControlMessage& value);
};

}  // namespace quorl::kit
