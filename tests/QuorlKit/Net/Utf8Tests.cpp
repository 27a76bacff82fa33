/*
 * Checks isValidUtf8 against well-formed text and against each kind of ill-formed sequence: stray
 * or truncated continuation bytes, overlong forms, surrogates, code points above U+10FFFF, and
 * Latin-1 text. The empty string and a lone NUL count as valid.
 */
#include "QuorlKit/Net/Utf8.h"

#include <gtest/gtest.h>

TEST(Utf8, acceptsWellFormedTextAndRefusesEveryIllFormedSequence) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"<p>plain</p>", true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6", true},
        {std::string("\0", 1), true},
        {"\xed\x9f\xbf", true},      // U+D7FF, just below the surrogates
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\xff", false},
        {"\x80", false},              // a continuation byte alone
        {"\xc3", false},              // truncated
        {"\xe2\x82", false},          // truncated
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong "/"
        {"\xf0\x80\x80\xaf", false},  // overlong "/"
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"<html>\xe9t\xe9</html>", false},  // Latin-1
    };
    // On failure, the case's raw bytes are printed as its label.
    for (const Case& c : cases) EXPECT_EQ(quorl::kit::isValidUtf8(c.bytes), c.valid) << c.bytes;
}
