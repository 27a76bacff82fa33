/*
 * Turns the palette constants into a page script: a fixed table pairs each CSS custom property
 * name with its light and dark colours, cssColour formats the chosen colour as hex, and applyJS
 * appends one setProperty call per table entry, in table order, then the scheme settings.
 */
#include "QuorlKit/Theme/QuorlPalette.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace quorl::kit::QuorlTheme {
namespace {

struct PaletteEntry {
    std::string_view property;
    QuorlPalette::Variants colour;
};

// Built on first use; the initialisation of a function-local static is thread-safe.
const std::vector<PaletteEntry>& palette() {
    static const std::vector<PaletteEntry> entries{
        {"--quorl-accent", QuorlPalette::accent}, {"--quorl-bg", QuorlPalette::bg},
        {"--quorl-ink", QuorlPalette::ink},       {"--quorl-muted", QuorlPalette::muted},
        {"--quorl-grain", QuorlPalette::grain},   {"--quorl-green", QuorlPalette::green},
    };
    return entries;
}

// "#RRGGBB", upper-case hex.
std::string cssColour(const QuorlPalette::RGB& rgb) {
    char text[32];
    // Two upper-case hex digits per component, so accent's light {194, 20, 58} becomes "#C2143A".
    std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<unsigned>(rgb.r),
                  static_cast<unsigned>(rgb.g), static_cast<unsigned>(rgb.b));
    return text;
}

}  // namespace

std::string applyJS(bool dark) {
    const std::string_view scheme = dark ? "dark" : "light";
    std::string script = "var r=document.documentElement;var s=r.style;";
    for (const auto& entry : palette()) {
        script.append("s.setProperty('")
            .append(entry.property)
            .append("','")
            .append(cssColour(dark ? entry.colour.dark : entry.colour.light))
            .append("');");
    }
    // The argument's only other effect is this word, "dark" or "light", used for both the
    // color-scheme property and the dataset value.
    script.append("s.setProperty('color-scheme','").append(scheme).append("');");
    script.append("r.dataset.quorlScheme='").append(scheme).append("';");
    return script;
}

}  // namespace quorl::kit::QuorlTheme
