/*
 * JSON codecs for the admin API bodies, the route answers and the tool arguments. Each read
 * fetches the required and optional keys by name and brace-initialises the struct, so the argument
 * order follows the field order. Each write puts the same keys in the same order. Nested types
 * such as WidgetIcon, WidgetVersion, WidgetManifest and JSONValue go through their own codecs,
 * chosen by the template argument of required, optional, put and putOptional.
 */
#include "QuorlKit/Models/MCPToolDTOs.h"

namespace quorl::kit {

PublishWidgetArgs JsonCodec<PublishWidgetArgs>::read(const JsonIn& in) {
    // refreshMs is read as a 64-bit integer and icon through WidgetIcon's codec; either may be
    // missing.
    return {in.required<std::string>("name"), in.required<std::string>("html"),
            in.optional<std::int64_t>("refreshMs"), in.optional<WidgetIcon>("icon")};
}
OrderedJson JsonCodec<PublishWidgetArgs>::write(const PublishWidgetArgs& v) {
    return JsonObjectOut()
        .put("name", v.name)
        .put("html", v.html)
        .putOptional("refreshMs", v.refreshMs)
        .putOptional("icon", v.icon)
        .take();
}

PublishWidgetResult JsonCodec<PublishWidgetResult>::read(const JsonIn& in) {
    return {in.required<std::string>("id")};
}
OrderedJson JsonCodec<PublishWidgetResult>::write(const PublishWidgetResult& v) {
    return JsonObjectOut().put("id", v.id).take();
}

UpdateWidgetArgs JsonCodec<UpdateWidgetArgs>::read(const JsonIn& in) {
    return {in.required<std::string>("id"), in.required<std::string>("html"),
            in.optional<WidgetIcon>("icon")};
}
OrderedJson JsonCodec<UpdateWidgetArgs>::write(const UpdateWidgetArgs& v) {
    return JsonObjectOut().put("id", v.id).put("html", v.html).putOptional("icon", v.icon).take();
}

SetWidgetIconArgs JsonCodec<SetWidgetIconArgs>::read(const JsonIn& in) {
    // Unlike publish and update, this body requires the icon.
    return {in.required<std::string>("id"), in.required<WidgetIcon>("icon")};
}
OrderedJson JsonCodec<SetWidgetIconArgs>::write(const SetWidgetIconArgs& v) {
    return JsonObjectOut().put("id", v.id).put("icon", v.icon).take();
}

ListVersionsResult JsonCodec<ListVersionsResult>::read(const JsonIn& in) {
    // versions is required; each element is decoded by WidgetVersion's codec.
    return {in.required<std::vector<WidgetVersion>>("versions")};
}
OrderedJson JsonCodec<ListVersionsResult>::write(const ListVersionsResult& v) {
    return JsonObjectOut().put("versions", v.versions).take();
}

RevertWidgetArgs JsonCodec<RevertWidgetArgs>::read(const JsonIn& in) {
    // version must be a JSON value readable as a 64-bit integer.
    return {in.required<std::string>("id"), in.required<std::int64_t>("version")};
}
OrderedJson JsonCodec<RevertWidgetArgs>::write(const RevertWidgetArgs& v) {
    return JsonObjectOut().put("id", v.id).put("version", v.version).take();
}

WidgetIDArgs JsonCodec<WidgetIDArgs>::read(const JsonIn& in) {
    return {in.required<std::string>("id")};
}
OrderedJson JsonCodec<WidgetIDArgs>::write(const WidgetIDArgs& v) {
    return JsonObjectOut().put("id", v.id).take();
}

ListWidgetsResult JsonCodec<ListWidgetsResult>::read(const JsonIn& in) {
    // widgets is required, while activeWidgetId may be absent.
    return {in.required<std::vector<WidgetManifest>>("widgets"), in.optional<std::string>("activeWidgetId")};
}
OrderedJson JsonCodec<ListWidgetsResult>::write(const ListWidgetsResult& v) {
    return JsonObjectOut().put("widgets", v.widgets).putOptional("activeWidgetId", v.activeWidgetId).take();
}

PushDataArgs JsonCodec<PushDataArgs>::read(const JsonIn& in) {
    // data must be present as a key; its value, whatever its JSON type, goes through JSONValue's
    // codec.
    return {in.required<std::string>("id"), in.required<JSONValue>("data")};
}
OrderedJson JsonCodec<PushDataArgs>::write(const PushDataArgs& v) {
    return JsonObjectOut().put("id", v.id).put("data", v.data).take();
}

DataEndpoint JsonCodec<DataEndpoint>::read(const JsonIn& in) {
    return {in.required<std::string>("url"), in.required<std::string>("token")};
}
OrderedJson JsonCodec<DataEndpoint>::write(const DataEndpoint& v) {
    return JsonObjectOut().put("url", v.url).put("token", v.token).take();
}

ActiveWidget JsonCodec<ActiveWidget>::read(const JsonIn& in) {
    // Here the id is optional but version is required, unlike RevertWidgetArgs, where both are
    // required.
    return {in.optional<std::string>("id"), in.required<std::int64_t>("version")};
}
OrderedJson JsonCodec<ActiveWidget>::write(const ActiveWidget& v) {
    return JsonObjectOut().putOptional("id", v.id).put("version", v.version).take();
}

PairStatus JsonCodec<PairStatus>::read(const JsonIn& in) {
    // Both flags are required booleans; deviceName is optional.
    return {in.required<bool>("paired"), in.required<bool>("connected"),
            in.optional<std::string>("deviceName")};
}
OrderedJson JsonCodec<PairStatus>::write(const PairStatus& v) {
    return JsonObjectOut()
        .put("paired", v.paired)
        .put("connected", v.connected)
        .putOptional("deviceName", v.deviceName)
        .take();
}

}  // namespace quorl::kit
