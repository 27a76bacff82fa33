// The six theme colours, each in a light and a dark variant, and the script that puts them on a web
// page as CSS custom properties. Constants only; applyJS keeps no state and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace quorl::kit {

namespace QuorlPalette {

// One colour; each component is 0-255.
struct RGB {
    std::int64_t r = 0;
    std::int64_t g = 0;
    std::int64_t b = 0;

    friend bool operator==(const RGB&, const RGB&) = default;
};

struct Variants {
    RGB light;
    RGB dark;

    friend bool operator==(const Variants&, const Variants&) = default;
};

inline constexpr Variants accent{{194, 20, 58}, {224, 67, 92}};
inline constexpr Variants bg{{240, 238, 230}, {36, 29, 21}};
inline constexpr Variants ink{{26, 25, 21}, {236, 228, 214}};
inline constexpr Variants muted{{107, 104, 98}, {167, 156, 140}};
inline constexpr Variants grain{{205, 193, 170}, {58, 45, 31}};
inline constexpr Variants green{{46, 160, 67}, {50, 120, 58}};

}  // namespace QuorlPalette

namespace QuorlTheme {

// A script for a widget page: sets --quorl-accent, --quorl-bg, --quorl-ink, --quorl-muted,
// --quorl-grain and --quorl-green on the root element, its color-scheme, and data-quorl-scheme.
// The same text for the same argument, every time.
std::string applyJS(bool dark);

}  // namespace QuorlTheme

}  // namespace quorl::kit
