// JSONValue: reading any JSON value into a tree, writing it back bare, and equality.
#include "QuorlKit/Json/JSONValue.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tests/QuorlKit/Json/JsonTestSupport.h"

using namespace quorl::kit;
using namespace quorl::kit::testing;
using Object = JSONValue::Object;
using Array = JSONValue::Array;

namespace {

// Parses text that must be valid JSON. On failure it records a non-fatal test failure naming the
// text and the error, then returns a default-constructed JSONValue, so the calling test keeps
// running and its later comparisons fail rather than read an empty result.
JSONValue parsed(std::string_view text) {
    auto value = JSONValue::parse(text);
    if (!value) {
        ADD_FAILURE() << text << ": " << value.error().description();
        return {};
    }
    return *value;
}

}  // namespace

// Each row pairs a text with the kind and value it must read as. "-2e3" shows that exponent
// notation reads as a plain number (-2000). The last two rows show that surrounding spaces, tabs,
// carriage returns and newlines are skipped, and that a three-byte prefix ahead of the array is
// accepted before the document.
TEST(JSONValue, readsEveryKindAsABareDocument) {
    using K = JSONValue::Kind;
    struct Case {
        const char* json;
        K kind;
        JSONValue value;
    };
    const Case cases[] = {
        {"true", K::boolean, true},
        {"false", K::boolean, false},
        {"1", K::number, 1},
        {"1.5", K::number, 1.5},
        {"-2e3", K::number, -2000.0},
        {"\"1\"", K::string, "1"},
        {"\"\"", K::string, ""},
        {"[]", K::array, Array{}},
        {"{}", K::object, Object{}},
        {"null", K::null, nullptr},
        {" \n\t 7 \r\n", K::number, 7},
        {"\xef\xbb\xbf[true]", K::array, Array{true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        JSONValue value = parsed(c.json);
        // The kind is checked on its own as well as through equality, so a row fails with a clear
        // message when the value is read as the wrong one of the six kinds.
        EXPECT_EQ(value.kind(), c.kind);
        EXPECT_EQ(value, c.value);
    }
}

// Each row is checked both ways. encoded() must produce the text byte for byte, with no spaces
// after commas or colons. Parsing that text must then give back an equal value. In the last row,
// members built as z then a come out as a then z, so any expected object text must list its keys
// sorted.
TEST(JSONValue, writesTheBareValueAndReadsItBackEqual) {
    struct Case {
        JSONValue value;
        const char* json;
    };
    const Case cases[] = {
        {Array{1, "a", nullptr, Object{{"b", false}}}, R"([1,"a",null,{"b":false}])"},
        {nullptr, "null"},
        {true, "true"},
        {"x\"y", R"("x\"y")"},
        {Object{}, "{}"},
        {Array{Array{}, Object{{"", Array{}}}}, R"([[],{"":[]}])"},
        {Object{{"z", 1}, {"a", 2}}, R"({"a":2,"z":1})"},  // an object's members come out in key order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.value.encoded().value(), c.json);
        EXPECT_EQ(parsed(c.json), c.value);
    }
    // Read, written and read again: equal to the first.
    JSONValue first = parsed(R"({"b":[1,"a",null,{"b":false}],"a":{"y":0.5,"x":"s"}})");
    EXPECT_EQ(parsed(first.encoded().value()), first);
}

// Each case is checked with the operands in both orders, so == must also be symmetric. Numbers
// compare by value: 1 equals 1.0, and 0 equals -0. NaN never equals itself, even inside an array.
// Values of different kinds are never equal, e.g. true and 1 or null and "". Strings and keys
// compare as Unicode text. Large integers are read as doubles: 2^53 + 1 cannot be held exactly and
// reads as 2^53.
TEST(JSONValue, equality) {
    struct Case {
        const char* label;
        JSONValue a;
        JSONValue b;
        bool equal;
    };
    // std::nan("") yields a quiet NaN, which compares unequal to everything, itself included.
    const double nan = std::nan("");
    const Case cases[] = {
        {"1 and 1.0", 1, 1.0, true},
        {"0 and -0", 0.0, -0.0, true},
        {"true and 1", true, 1, false},
        {"false and 0", false, 0, false},
        {"NaN and itself", nan, nan, false},
        {"NaN inside arrays", Array{nan}, Array{nan}, false},
        {"\"1\" and 1", "1", 1, false},
        {"null and null", nullptr, nullptr, true},
        {"null and false", nullptr, false, false},
        {"null and empty string", nullptr, "", false},
        {"empty array and empty object", Array{}, Object{}, false},
        {"member order", parsed(R"({"a":1,"b":[2,{"c":3,"d":4}]})"),
         parsed(R"({"b":[2,{"d":4,"c":3}],"a":1})"), true},
        {"element order", Array{1, 2}, Array{2, 1}, false},
        {"array length", Array{1}, Array{1, 1}, false},
        {"extra member", Object{{"a", 1}}, Object{{"a", 1}, {"b", 1}}, false},
        {"null member and missing member", Object{{"a", nullptr}}, Object{}, false},
        {"strings as Unicode text (precomposed and combining accent)", "caf\xc3\xa9", "cafe\xcc\x81", true},
        {"a letter and its accented form", "e", "e\xcc\x81", false},
        {"object keys as Unicode text", Object{{"caf\xc3\xa9", 1}}, Object{{"cafe\xcc\x81", 1}}, true},
        {"equivalent keys, different values", Object{{"caf\xc3\xa9", 1}}, Object{{"cafe\xcc\x81", 2}}, false},
        {"2^53 + 1 reads as 2^53", parsed("9007199254740993"), 9007199254740992.0, true},
        {"2^64 reads as a double", parsed("18446744073709551616"), 18446744073709551616.0, true},
        {"integer and float text", parsed("[100]"), parsed("[1e2]"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

// The test requires that replacing the original after the copy leaves the copy's nested array and
// object untouched. A copy therefore owns its whole tree.
TEST(JSONValue, isAnIndependentCopy) {
    JSONValue original = Object{{"list", Array{1, Object{{"k", "v"}}}}};
    JSONValue copy = original;
    original = Array{};
    EXPECT_EQ(copy, parsed(R"({"list":[1,{"k":"v"}]})"));
}

// Large documents must not take quadratic time anywhere on the way in or out (no timing
// assertion: a quadratic path would make this test visibly slow).
TEST(JSONValue, handlesAnObjectWith100000KeysAndAnArrayWith100000Elements) {
    // Builds one document: an object mapping keys k0..k99999 to their index, then an array
    // 0..99999. The i ? test writes a comma before every item except the first.
    constexpr int kCount = 100'000;
    std::string text = R"({"object":{)";
    for (int i = 0; i < kCount; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += R"(},"array":[)";
    for (int i = 0; i < kCount; ++i) text += (i ? "," : "") + std::to_string(i);
    text += "]}";

    JSONValue value = parsed(text);
    const Object* root = value.ifObject();
    // These ASSERTs end the test on a null pointer from ifObject or ifArray, before any
    // dereference below.
    ASSERT_NE(root, nullptr);
    const Object* object = root->at("object").ifObject();
    const Array* array = root->at("array").ifArray();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(object->size(), std::size_t{kCount});
    EXPECT_EQ(array->size(), std::size_t{kCount});
    // Checking the last key and the last element, along with both sizes, shows nothing was dropped
    // at the end.
    EXPECT_EQ(object->at("k99999"), JSONValue(99999));
    EXPECT_EQ((*array)[kCount - 1], JSONValue(kCount - 1));

    // Writing the whole tree back and reparsing it puts the output path through the same size.
    auto written = value.encoded();
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(parsed(*written), value);
}
