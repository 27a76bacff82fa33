/*
 * Converts between the three styles and their stored text; parsing compares against each style's
 * own raw value, so the two directions cannot drift apart.
 */
#include "Quorl/Controller/AppearanceStyle.h"

namespace quorl::app {

std::string_view rawValue(AppearanceStyle style) {
    switch (style) {
        case AppearanceStyle::light:
            return "light";
        case AppearanceStyle::dark:
            return "dark";
        case AppearanceStyle::automatic:
            break;
    }
    // `automatic` lands here, as would any value cast from outside the enum.
    return "auto";
}

std::optional<AppearanceStyle> appearanceStyleFromRawValue(std::string_view text) {
    for (AppearanceStyle style : kAllAppearanceStyles) {
        if (rawValue(style) == text) return style;
    }
    return std::nullopt;
}

}  // namespace quorl::app
