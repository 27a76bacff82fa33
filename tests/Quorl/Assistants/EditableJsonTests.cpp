/*
 * Tests EditableJson, a JSON tree that parses strict JSON, keeps object members in written order
 * and numbers in their written text, and prints them back with pretty. Edits go through set and
 * erase, lookups through member, and printed results are checked against the kit's own parser.
 */
#include "Quorl/Assistants/EditableJson.h"

#include <gtest/gtest.h>

#include "QuorlKit/Json/Codec.h"

using namespace quorl::app;

namespace {

TEST(EditableJson, writesBackMembersInOrderAndNumbersAsWritten) {
    const char* text =
        R"({"zeta":1.50,"big":123456789012345678901234567890,"max":18446744073709551615,"min":-9223372036854775808,)"
        R"("tiny":1e-7,"Exp":2E+3,"alpha":[true,false,null,{}],"text":"a\/b \u00e9\n\"q\"\\","empty":[],"z":0})";
    auto json = EditableJson::parse(text);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->pretty(), R"({
  "zeta": 1.50,
  "big": 123456789012345678901234567890,
  "max": 18446744073709551615,
  "min": -9223372036854775808,
  "tiny": 1e-7,
  "Exp": 2E+3,
  "alpha": [
    true,
    false,
    null,
    {}
  ],
  "text": "a/b é\n\"q\"\\",
  "empty": [],
  "z": 0
})");
    EXPECT_TRUE(quorl::kit::parseJson(json->pretty()).ok());
    // Printing is a fixed point: parsing the printed text and printing it again gives the same
    // text.
    EXPECT_EQ(EditableJson::parse(json->pretty())->pretty(), json->pretty());
}

TEST(EditableJson, refusesWhatIsNotStrictJson) {
    for (std::string text :
         {"", " ", "{", "{\"a\":1,}", "{'a':1}", "{\"a\":1} x", "// c\n{}", "{\"a\":NaN}", "{\"a\":1e400}",
          "{\"a\":\"\xff\"}", "{\"a\":\"\xc0\xaf\"}", "{\"a\":\"\x01\"}"}) {
        EXPECT_FALSE(EditableJson::parse(text)) << text;
    }
    // 512 nested arrays is the deepest accepted; 513 is refused, and so is a long run of unclosed
    // brackets.
    EXPECT_TRUE(EditableJson::parse(std::string(512, '[') + std::string(512, ']')));
    EXPECT_FALSE(EditableJson::parse(std::string(513, '[') + std::string(513, ']')));
    EXPECT_FALSE(EditableJson::parse(std::string(100000, '[')));
}

TEST(EditableJson, setReplacesInPlaceAndEraseRemovesEveryCopy) {
    auto json = EditableJson::parse(R"({"a":1,"k":2,"b":3,"k":4})");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->member("k")->pretty(), "4");  // the last copy, as readers take it
    // Setting a duplicated key replaces its first copy in place and drops the later one, while a
    // new key such as "c" is appended at the end.
    json->set("k", EditableJson::string("new"));
    json->set("c", EditableJson::array());
    EXPECT_EQ(json->pretty(), "{\n  \"a\": 1,\n  \"k\": \"new\",\n  \"b\": 3,\n  \"c\": []\n}");

    auto twice = EditableJson::parse(R"({"k":1,"x":{"k":0},"k":2})");
    // The first erase removes both top-level copies of "k" and returns true; the nested "k" inside
    // "x" is left alone.
    EXPECT_TRUE(twice->erase("k"));
    EXPECT_FALSE(twice->erase("k"));
    EXPECT_EQ(twice->pretty(), "{\n  \"x\": {\n    \"k\": 0\n  }\n}");
    EXPECT_EQ(twice->member("x")->member("nothing"), nullptr);
    EXPECT_EQ(twice->member("x")->member("k")->member("k"), nullptr);  // not an object
}

TEST(EditableJson, escapesWhatJsonRequires) {
    auto json = EditableJson::object();
    std::string control = "tab\there \x01\x1f\x7f /\"\\ é";
    json.set(control, EditableJson::string(control));
    EXPECT_EQ(json.pretty(),
              "{\n  \"tab\\there \\u0001\\u001f\\u007f /\\\"\\\\ é\": \"tab\\there \\u0001\\u001f\\u007f "
              "/\\\"\\\\ é\"\n}");
    auto back = quorl::kit::parseJson(json.pretty());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->at(control).get<std::string>(), control);
}

}  // namespace
