// A stored widget's metadata as the hub hands it out and keeps it in its files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuorlKit/Models/WidgetIcon.h"
#include "QuorlKit/Text/CanonicalText.h"

namespace quorl::kit {

// Decoding needs id, name, refreshMs, htmlHash and version. The last four members may be absent
// from the JSON and are then empty here. Encoding emits them through putOptional.
struct WidgetManifest {
    std::string id;
    std::string name;
    std::int64_t refreshMs = 0;
    std::string htmlHash;
    std::int64_t version = 0;
    // Empty when the JSON carries no publishedAt.
    std::optional<double> publishedAt;
    std::optional<WidgetIcon> icon;
    std::optional<std::string> builtInSlug;
    std::optional<std::int64_t> builtInVersion;

    // All nine members take part, so two manifests that differ only in an optional member being
    // absent or present are unequal.
    friend bool operator==(const WidgetManifest& a, const WidgetManifest& b) {
        return CanonicalText::equalFields(
            a, b, &WidgetManifest::id, &WidgetManifest::name, &WidgetManifest::refreshMs,
            &WidgetManifest::htmlHash, &WidgetManifest::version, &WidgetManifest::publishedAt,
            &WidgetManifest::icon, &WidgetManifest::builtInSlug, &WidgetManifest::builtInVersion);
    }
};

template <>
struct JsonCodec<WidgetManifest> {
    static WidgetManifest read(const JsonIn& in);
    static OrderedJson write(const WidgetManifest& value);
};

}  // namespace quorl::kit
