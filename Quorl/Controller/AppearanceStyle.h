// How the application looks: following the desktop, always light or always dark. Stored under
// "quorl.appearance" as its raw value.
#pragma once

#include <QMetaType>

#include <array>
#include <optional>
#include <string_view>

namespace quorl::app {

// `automatic` is the style whose raw value is "auto" (a reserved word in C++).
enum class AppearanceStyle { automatic, light, dark };

inline constexpr std::array<AppearanceStyle, 3> kAllAppearanceStyles = {
    AppearanceStyle::automatic, AppearanceStyle::light, AppearanceStyle::dark};

std::string_view rawValue(AppearanceStyle style);
// Exactly "auto", "light" or "dark"; any other text (other letter case included) gives nothing.
std::optional<AppearanceStyle> appearanceStyleFromRawValue(std::string_view text);

}  // namespace quorl::app

Q_DECLARE_METATYPE(quorl::app::AppearanceStyle)
