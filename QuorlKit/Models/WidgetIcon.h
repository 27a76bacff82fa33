// A widget's icon: a symbol name, an emoji, or a PNG (base64 bytes in requests; the SHA-256 hex of
// the bytes in manifests the store hands out).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuorlKit/Json/Codec.h"
#include "QuorlKit/Text/CanonicalText.h"

namespace quorl::kit {

struct WidgetIcon {
    enum class Kind { sfSymbol, emoji, png };

    Kind kind = Kind::sfSymbol;
    std::string value;

    // Exact, case-sensitive: "sfSymbol", "emoji", "png".
    static std::optional<Kind> kindFromRawValue(std::string_view text);
    static std::string_view rawValue(Kind kind);

    friend bool operator==(const WidgetIcon& a, const WidgetIcon& b) {
        return CanonicalText::equalFields(a, b, &WidgetIcon::kind, &WidgetIcon::value);
    }
};

template <>
struct JsonCodec<WidgetIcon::Kind> {
    static WidgetIcon::Kind read(const JsonIn& in);
    static OrderedJson write(WidgetIcon::Kind kind);
};

template <>
struct JsonCodec<WidgetIcon> {
    static WidgetIcon read(const JsonIn& in);
    static OrderedJson write(const WidgetIcon& value);
};

}  // namespace quorl::kit
