// Request bodies and answers of the admin API, answers of three device routes, and the tools'
// arguments. Plain values with a JSON form: no validation, no defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorlKit/Json/JSONValue.h"
#include "QuorlKit/Models/WidgetIcon.h"
#include "QuorlKit/Models/WidgetManifest.h"
#include "QuorlKit/Models/WidgetVersion.h"
#include "QuorlKit/Text/CanonicalText.h"

namespace quorl::kit {

// Arguments for publishing a widget: a name and an HTML body, with an optional refreshMs and an
// optional icon.
struct PublishWidgetArgs {
    std::string name;
    std::string html;
    // An absent refreshMs never equals a present one, not even 0.
    std::optional<std::int64_t> refreshMs;
    std::optional<WidgetIcon> icon;
    friend bool operator==(const PublishWidgetArgs& a, const PublishWidgetArgs& b) {
        return CanonicalText::equalFields(a, b, &PublishWidgetArgs::name, &PublishWidgetArgs::html,
                                          &PublishWidgetArgs::refreshMs, &PublishWidgetArgs::icon);
    }
};

// An answer that carries one id under the key "id".
struct PublishWidgetResult {
    std::string id;
    friend bool operator==(const PublishWidgetResult& a, const PublishWidgetResult& b) {
        return CanonicalText::equalFields(a, b, &PublishWidgetResult::id);
    }
};

// A widget id with new HTML; the icon may be absent.
struct UpdateWidgetArgs {
    std::string id;
    std::string html;
    std::optional<WidgetIcon> icon;
    friend bool operator==(const UpdateWidgetArgs& a, const UpdateWidgetArgs& b) {
        return CanonicalText::equalFields(a, b, &UpdateWidgetArgs::id, &UpdateWidgetArgs::html,
                                          &UpdateWidgetArgs::icon);
    }
};

// Here icon is a required WidgetIcon, not an optional one.
struct SetWidgetIconArgs {
    std::string id;
    WidgetIcon icon;
    friend bool operator==(const SetWidgetIconArgs& a, const SetWidgetIconArgs& b) {
        return CanonicalText::equalFields(a, b, &SetWidgetIconArgs::id, &SetWidgetIconArgs::icon);
    }
};

// Defaulted equality compares the vectors by length, then element by element in order with
// WidgetVersion's own operator==.
struct ListVersionsResult {
    std::vector<WidgetVersion> versions;
    friend bool operator==(const ListVersionsResult&, const ListVersionsResult&) = default;
};

// version defaults to 0 and is a 64-bit integer, matching the int64 read in the codec.
struct RevertWidgetArgs {
    std::string id;
    std::int64_t version = 0;
    friend bool operator==(const RevertWidgetArgs& a, const RevertWidgetArgs& b) {
        return CanonicalText::equalFields(a, b, &RevertWidgetArgs::id, &RevertWidgetArgs::version);
    }
};

struct WidgetIDArgs {
    std::string id;
    friend bool operator==(const WidgetIDArgs& a, const WidgetIDArgs& b) {
        return CanonicalText::equalFields(a, b, &WidgetIDArgs::id);
    }
};

// An answer that lists manifests, with an active widget id that may be absent.
struct ListWidgetsResult {
    std::vector<WidgetManifest> widgets;
    std::optional<std::string> activeWidgetId;
    friend bool operator==(const ListWidgetsResult& a, const ListWidgetsResult& b) {
        return CanonicalText::equalFields(a, b, &ListWidgetsResult::widgets,
                                          &ListWidgetsResult::activeWidgetId);
    }
};

// Arguments for pushing data to one widget, chosen by id.
struct PushDataArgs {
    std::string id;
    JSONValue data;  // null is a value here, not absence
    friend bool operator==(const PushDataArgs& a, const PushDataArgs& b) {
        return CanonicalText::equalFields(a, b, &PushDataArgs::id, &PushDataArgs::data);
    }
};

// A URL and a token, both plain strings with no format check.
struct DataEndpoint {
    std::string url;
    std::string token;
    friend bool operator==(const DataEndpoint& a, const DataEndpoint& b) {
        return CanonicalText::equalFields(a, b, &DataEndpoint::url, &DataEndpoint::token);
    }
};

// The id is optional, and version defaults to 0.
struct ActiveWidget {
    std::optional<std::string> id;
    std::int64_t version = 0;
    friend bool operator==(const ActiveWidget& a, const ActiveWidget& b) {
        return CanonicalText::equalFields(a, b, &ActiveWidget::id, &ActiveWidget::version);
    }
};

// paired and connected default to false; deviceName is optional.
struct PairStatus {
    bool paired = false;
    bool connected = false;
    std::optional<std::string> deviceName;
    friend bool operator==(const PairStatus& a, const PairStatus& b) {
        return CanonicalText::equalFields(a, b, &PairStatus::paired, &PairStatus::connected,
                                          &PairStatus::deviceName);
    }
};

// Declares a codec specialisation with only read and write; their bodies are in MCPToolDTOs.cpp.
#define QUORL_DECLARE_JSON_CODEC(Type)               \
    template <>                                      \
    struct JsonCodec<Type> {                         \
        static Type read(const JsonIn& in);          \
        static OrderedJson write(const Type& value); \
    };

// One specialisation for each struct above; the macro is undefined right after, so it does not
// leak into files that include this header.
QUORL_DECLARE_JSON_CODEC(PublishWidgetArgs)
QUORL_DECLARE_JSON_CODEC(PublishWidgetResult)
QUORL_DECLARE_JSON_CODEC(UpdateWidgetArgs)
QUORL_DECLARE_JSON_CODEC(SetWidgetIconArgs)
QUORL_DECLARE_JSON_CODEC(ListVersionsResult)
QUORL_DECLARE_JSON_CODEC(RevertWidgetArgs)
QUORL_DECLARE_JSON_CODEC(WidgetIDArgs)
QUORL_DECLARE_JSON_CODEC(ListWidgetsResult)
QUORL_DECLARE_JSON_CODEC(PushDataArgs)
QUORL_DECLARE_JSON_CODEC(DataEndpoint)
QUORL_DECLARE_JSON_CODEC(ActiveWidget)
QUORL_DECLARE_JSON_CODEC(PairStatus)

#undef QUORL_DECLARE_JSON_CODEC

}  // namespace quorl::kit
