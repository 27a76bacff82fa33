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

namespace quorl::kit {

struct PublishWidgetArgs {
    std::string name;
    std::string html;
    std::optional<std::int64_t> refreshMs;
    std::optional<WidgetIcon> icon;
    friend bool operator==(const PublishWidgetArgs&, const PublishWidgetArgs&) = default;
};

struct PublishWidgetResult {
    std::string id;
    friend bool operator==(const PublishWidgetResult&, const PublishWidgetResult&) = default;
};

struct UpdateWidgetArgs {
    std::string id;
    std::string html;
    std::optional<WidgetIcon> icon;
    friend bool operator==(const UpdateWidgetArgs&, const UpdateWidgetArgs&) = default;
};

struct SetWidgetIconArgs {
    std::string id;
    WidgetIcon icon;
    friend bool operator==(const SetWidgetIconArgs&, const SetWidgetIconArgs&) = default;
};

struct ListVersionsResult {
    std::vector<WidgetVersion> versions;
    friend bool operator==(const ListVersionsResult&, const ListVersionsResult&) = default;
};

struct RevertWidgetArgs {
    std::string id;
    std::int64_t version = 0;
    friend bool operator==(const RevertWidgetArgs&, const RevertWidgetArgs&) = default;
};

struct WidgetIDArgs {
    std::string id;
    friend bool operator==(const WidgetIDArgs&, const WidgetIDArgs&) = default;
};

struct ListWidgetsResult {
    std::vector<WidgetManifest> widgets;
    std::optional<std::string> activeWidgetId;
    friend bool operator==(const ListWidgetsResult&, const ListWidgetsResult&) = default;
};

struct PushDataArgs {
    std::string id;
    JSONValue data;  // null is a value here, not absence
    friend bool operator==(const PushDataArgs&, const PushDataArgs&) = default;
};

struct DataEndpoint {
    std::string url;
    std::string token;
    friend bool operator==(const DataEndpoint&, const DataEndpoint&) = default;
};

struct ActiveWidget {
    std::optional<std::string> id;
    std::int64_t version = 0;
    friend bool operator==(const ActiveWidget&, const ActiveWidget&) = default;
};

struct PairStatus {
    bool paired = false;
    bool connected = false;
    std::optional<std::string> deviceName;
    friend bool operator==(const PairStatus&, const PairStatus&) = default;
};

#define QUORL_DECLARE_JSON_CODEC(Type)               \
    template <>                                      \
    struct JsonCodec<Type> {                         \
        static Type read(const JsonIn& in);          \
        static OrderedJson write(const Type& value); \
    };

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
