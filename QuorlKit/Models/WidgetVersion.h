// One entry of a widget's version history as the version lists show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuorlKit/Json/Codec.h"
#include "QuorlKit/Text/CanonicalText.h"

namespace quorl::kit {

// When decoding, version, htmlHash, updatedAt and isCurrent are required and note may be missing.
// Equality compares all five members.
struct WidgetVersion {
    std::int64_t version = 0;
    std::string htmlHash;
    double updatedAt = 0;
    std::optional<std::string> note;
    // Required in the JSON even though it defaults to false here.
    bool isCurrent = false;

    friend bool operator==(const WidgetVersion& a, const WidgetVersion& b) {
        return CanonicalText::equalFields(a, b, &WidgetVersion::version, &WidgetVersion::htmlHash,
                                          &WidgetVersion::updatedAt, &WidgetVersion::note,
                                          &WidgetVersion::isCurrent);
    }
};

template <>
struct JsonCodec<WidgetVersion> {
    static WidgetVersion read(const JsonIn& in);
    static OrderedJson write(const WidgetVersion& value);
};

}  // namespace quorl::kit
