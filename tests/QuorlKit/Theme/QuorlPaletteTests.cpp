#include "QuorlKit/Theme/QuorlPalette.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorl::kit;

namespace {

struct ScriptCase {
    bool dark;
    std::string expected;
};

// Written out by hand from the colour table, so a wrong constant, a lower-case or unpadded hex digit,
// a reordered property or a stray space all show up as a difference.
const ScriptCase kScriptCases[] = {
    {false,
     "var r=document.documentElement;var s=r.style;"
     "s.setProperty('--quorl-accent','#C2143A');"
     "s.setProperty('--quorl-bg','#F0EEE6');"
     "s.setProperty('--quorl-ink','#1A1915');"
     "s.setProperty('--quorl-muted','#6B6862');"
     "s.setProperty('--quorl-grain','#CDC1AA');"
     "s.setProperty('--quorl-green','#2EA043');"
     "s.setProperty('color-scheme','light');"
     "r.dataset.quorlScheme='light';"},
    {true,
     "var r=document.documentElement;var s=r.style;"
     "s.setProperty('--quorl-accent','#E0435C');"
     "s.setProperty('--quorl-bg','#241D15');"
     "s.setProperty('--quorl-ink','#ECE4D6');"
     "s.setProperty('--quorl-muted','#A79C8C');"
     "s.setProperty('--quorl-grain','#3A2D1F');"
     "s.setProperty('--quorl-green','#32783A');"
     "s.setProperty('color-scheme','dark');"
     "r.dataset.quorlScheme='dark';"},
};

}  // namespace

TEST(QuorlTheme, applyJSIsTheWholeScriptByteForByte) {
    for (const auto& c : kScriptCases) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        EXPECT_EQ(QuorlTheme::applyJS(c.dark), c.expected);
        // Stable across calls: the palette is built once and reused.
        EXPECT_EQ(QuorlTheme::applyJS(c.dark), c.expected);
    }
}
