#include "Platform/Http/PathCodec.h"

#include <gtest/gtest.h>

namespace quorl::http {
namespace {

struct DecodeCase {
    std::string input;
    std::optional<std::string> expected;
};

TEST(PathCodec, percentDecodesOrRefusesMalformedEscapes) {
    const DecodeCase cases[] = {
        {"plain-id_1.2~", "plain-id_1.2~"},
        {"x%2Fy", "x/y"},
        {"%41%62", "Ab"},
        {"%e2%82%ac", "\xE2\x82\xAC"},
        {"a+b", "a+b"},  // a path, not a form: "+" is not a space
        {"%00", std::string(1, '\0')},
        {"%", std::nullopt},
        {"%4", std::nullopt},
        {"ab%4", std::nullopt},
        {"%zz", std::nullopt},
        {"%G1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(percentDecode(c.input), c.expected) << c.input;
}

TEST(PathCodec, acceptsOnlyStrictUtf8) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"ascii", true},
        {"\xC3\xA9", true},           // é
        {"\xE2\x82\xAC", true},       // €
        {"\xF0\x9F\x90\xA6", true},   // a bird, four bytes
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last code point
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong "/" in three bytes
        {"\xF0\x80\x80\xAF", false},  // overlong "/" in four bytes
        {"\xED\xA0\x80", false},      // a surrogate half
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xFF", false},
        {"\x80", false},                    // a lone continuation byte
        {"\xE2\x82", false},                // cut short
        {"\xC3\x28", false},                // continuation missing
        {std::string("\0", 1), true},       // NUL is a code point like any other
        {"\xED\x9F\xBF", true},             // U+D7FF, just below the surrogates
        {"\xC3", false},                    // cut short after the lead byte
        {"\xF5\x80\x80\x80", false},        // no lead byte above F4
        {"<html>\xE9t\xE9</html>", false},  // Latin-1
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(isValidUtf8(text), valid) << testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace quorl::http
