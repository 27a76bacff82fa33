/*
 * Checks CanonicalText: equal treats canonically equivalent Unicode texts as the same, so a
 * precomposed "é" matches "e" plus a combining accent. less orders texts by the code points of
 * their composed form. The two spellings of "Café" declared at the top serve every test. The last
 * test shows that model records compare their text fields this way.
 */
#include "QuorlKit/Text/CanonicalText.h"

#include <gtest/gtest.h>

#include "QuorlKit/Models/ControlMessage.h"
#include "QuorlKit/Models/Pairing.h"
#include "QuorlKit/Models/WidgetManifest.h"

namespace CanonicalText = quorl::kit::CanonicalText;
using namespace std::string_literals;

namespace {

const std::string kPrecomposed = "Caf\xc3\xa9";  // "é" as one code point
const std::string kDecomposed = "Cafe\xcc\x81";  // "e" and a combining acute accent

TEST(CanonicalText, equivalentTextsAreEqualAndOthersAreNot) {
    struct Case {
        const char* label;
        std::string a;
        std::string b;
        bool equal;
    };
    // The Kelvin sign U+212A decomposes canonically to "K", so the two are equal. Marks of the
    // same combining class keep their order, so two swapped accents above differ. A mark below and
    // a mark above are reordered by class, so they compare equal. Text that isn't UTF-8 is
    // compared by its bytes.
    const Case cases[] = {
        {"precomposed and decomposed", kPrecomposed, kDecomposed, true},
        {"identical", kDecomposed, kDecomposed, true},
        {"case counts", "Cafe", "cafe", false},
        {"accent or none", "Cafe", kDecomposed, false},
        {"Kelvin sign and K", "\xe2\x84\xaa", "K", true},
        {"two accents in either order of equal class", "a\xcc\x81\xcc\x80", "a\xcc\x80\xcc\x81", false},
        {"below and above in either order", "a\xcc\xa3\xcc\x81", "a\xcc\x81\xcc\xa3", true},
        {"after a NUL", "\0"s + kPrecomposed, "\0"s + kDecomposed, true},
        {"what follows a NUL still counts", "a\0b"s, "a\0c"s, false},
        {"not UTF-8, by bytes", "\xff" + kPrecomposed, "\xff" + kDecomposed, false},
        {"not UTF-8, the same bytes", "\xff", "\xff", true},
        {"empty", "", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CanonicalText::equal(c.a, c.b), c.equal) << c.label;
        // Each pair is checked in both orders, so equal must give the same answer either way
        // round.
        EXPECT_EQ(CanonicalText::equal(c.b, c.a), c.equal) << c.label;
    }
}

TEST(CanonicalText, orderIsByCodePointsOfTheComposedForm) {
    struct Case {
        const char* label;
        std::string a;
        std::string b;
        bool less;
    };
    // "Zebra" comes before "apple" because 'Z' is 0x5A and 'a' is 0x61; there is no case folding.
    const Case cases[] = {
        {"upper case first", "Zebra", "apple", true},
        {"ASCII", "alpha", "beta", true},
        {"equivalent texts are not less", kDecomposed, kPrecomposed, false},
        // By bytes the decomposed "e" (0x65) would come before the precomposed "é" (0xC3).
        {"composed first",
         "\xc3\xa9"
         "a",
         "e\xcc\x81"
         "b",
         true},
        {"composed first, reversed",
         "e\xcc\x81"
         "b",
         "\xc3\xa9"
         "a",
         false},
        {"é after f", "e\xcc\x81", "f", false},
        {"a prefix first", "Caf", kDecomposed, true},
    };
    for (const Case& c : cases) EXPECT_EQ(CanonicalText::less(c.a, c.b), c.less) << c.label;
    // composed turns the decomposed spelling into exactly the precomposed bytes.
    EXPECT_EQ(CanonicalText::composed(kDecomposed), kPrecomposed);
}

// Every record compares its texts this way, also inside optionals, lists and nested messages.
TEST(CanonicalText, recordsCompareTheirTextsAsUnicodeText) {
    // Only name and builtInSlug take the decomposed spelling, and the records stay equal. Changing
    // the integer builtInVersion makes them differ.
    quorl::kit::WidgetManifest precomposed{"id", kPrecomposed, 1500,         "hash", 1,
                                           5.0,  std::nullopt, kPrecomposed, 1};
    quorl::kit::WidgetManifest decomposed = precomposed;
    decomposed.name = kDecomposed;
    decomposed.builtInSlug = kDecomposed;
    EXPECT_EQ(precomposed, decomposed);
    decomposed.builtInVersion = 2;
    EXPECT_NE(precomposed, decomposed);

    // The same capability name in either spelling gives equal messages, while a message of another
    // kind differs.
    EXPECT_EQ(quorl::kit::ControlMessage::capability(kPrecomposed, "granted"),
              quorl::kit::ControlMessage::capability(kDecomposed, "granted"));
    EXPECT_NE(quorl::kit::ControlMessage::capability(kPrecomposed, "granted"),
              quorl::kit::ControlMessage::openWidget(kPrecomposed));
    // The second PairingRecord field compares as text, and the last one by its value.
    EXPECT_EQ((quorl::kit::PairingRecord{"d", kPrecomposed, "s", 1}),
              (quorl::kit::PairingRecord{"d", kDecomposed, "s", 1}));
    EXPECT_NE((quorl::kit::PairingRecord{"d", kPrecomposed, "s", 1}),
              (quorl::kit::PairingRecord{"d", kPrecomposed, "s", 2}));
}

}  // namespace
