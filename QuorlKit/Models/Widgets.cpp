/*
 * Converts the widget models and the data envelope to and from JSON. Each read asks JsonIn for
 * required keys and optional keys by name, so a missing required key fails the whole decode. Each
 * write builds an ordered object with JsonObjectOut, putting keys in the order listed. Optional
 * members go through putOptional, matching the optional reads. The icon kind is written and read
 * as its exact raw string, by way of kindFromRawValue and rawValue.
 */
#include "QuorlKit/Models/DataEnvelope.h"
#include "QuorlKit/Models/WidgetIcon.h"
#include "QuorlKit/Models/WidgetManifest.h"
#include "QuorlKit/Models/WidgetVersion.h"

namespace quorl::kit {

// All three keys are required. The data key is kept as an untyped JSONValue and is not interpreted
// here.
DataEnvelope JsonCodec<DataEnvelope>::read(const JsonIn& in) {
    return {in.required<std::string>("widgetId"), in.required<JSONValue>("data"), in.required<double>("ts")};
}

OrderedJson JsonCodec<DataEnvelope>::write(const DataEnvelope& value) {
    return JsonObjectOut().put("widgetId", value.widgetId).put("data", value.data).put("ts", value.ts).take();
}

// The match is exact and case-sensitive: "emoji" gives Kind::emoji, but "Emoji" or " emoji" gives
// nullopt.
std::optional<WidgetIcon::Kind> WidgetIcon::kindFromRawValue(std::string_view text) {
    if (text == "sfSymbol") return Kind::sfSymbol;
    if (text == "emoji") return Kind::emoji;
    if (text == "png") return Kind::png;
    return std::nullopt;
}

std::string_view WidgetIcon::rawValue(Kind kind) {
    switch (kind) {
        case Kind::sfSymbol:
            return "sfSymbol";
        case Kind::emoji:
            return "emoji";
        case Kind::png:
            return "png";
    }
    // Reached only for a value outside the three enumerators, which then writes as an empty
    // string.
    return "";
}

WidgetIcon::Kind JsonCodec<WidgetIcon::Kind>::read(const JsonIn& in) {
    // The JSON value must be a string. An unknown string such as "svg" is reported as
    // dataCorrupted, with the offending JSON dumped into the message.
    auto kind = WidgetIcon::kindFromRawValue(in.as<std::string>());
    if (!kind) in.fail(DecodeError::Kind::dataCorrupted, "unknown icon kind " + in.value().dump());
    return *kind;
}

OrderedJson JsonCodec<WidgetIcon::Kind>::write(WidgetIcon::Kind kind) {
    return std::string(WidgetIcon::rawValue(kind));
}

WidgetIcon JsonCodec<WidgetIcon>::read(const JsonIn& in) {
    return {in.required<WidgetIcon::Kind>("kind"), in.required<std::string>("value")};
}

OrderedJson JsonCodec<WidgetIcon>::write(const WidgetIcon& value) {
    return JsonObjectOut().put("kind", value.kind).put("value", value.value).take();
}

WidgetManifest JsonCodec<WidgetManifest>::read(const JsonIn& in) {
    // The designated initialisers follow the member order of WidgetManifest, as C++ requires.
    return {
        .id = in.required<std::string>("id"),
        .name = in.required<std::string>("name"),
        .refreshMs = in.required<std::int64_t>("refreshMs"),
        .htmlHash = in.required<std::string>("htmlHash"),
        .version = in.required<std::int64_t>("version"),
        .publishedAt = in.optional<double>("publishedAt"),
        .icon = in.optional<WidgetIcon>("icon"),
        .builtInSlug = in.optional<std::string>("builtInSlug"),
        .builtInVersion = in.optional<std::int64_t>("builtInVersion"),
    };
}

OrderedJson JsonCodec<WidgetManifest>::write(const WidgetManifest& value) {
    return JsonObjectOut()
        .put("id", value.id)
        .put("name", value.name)
        .put("refreshMs", value.refreshMs)
        .put("htmlHash", value.htmlHash)
        .put("version", value.version)
        .putOptional("publishedAt", value.publishedAt)
        .putOptional("icon", value.icon)
        .putOptional("builtInSlug", value.builtInSlug)
        .putOptional("builtInVersion", value.builtInVersion)
        .take();
}

WidgetVersion JsonCodec<WidgetVersion>::read(const JsonIn& in) {
    // The designated initialisers follow the member order of WidgetVersion, as C++ requires.
    return {
        .version = in.required<std::int64_t>("version"),
        .htmlHash = in.required<std::string>("htmlHash"),
        .updatedAt = in.required<double>("updatedAt"),
        .note = in.optional<std::string>("note"),
        .isCurrent = in.required<bool>("isCurrent"),
    };
}

OrderedJson JsonCodec<WidgetVersion>::write(const WidgetVersion& value) {
    return JsonObjectOut()
        .put("version", value.version)
        .put("htmlHash", value.htmlHash)
        .put("updatedAt", value.updatedAt)
        .putOptional("note", value.note)
        .put("isCurrent", value.isCurrent)
        .take();
}

}  // namespace quorl::kit
