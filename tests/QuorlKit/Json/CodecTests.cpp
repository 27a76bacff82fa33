// The strict codec's own rules (DESIGN J3-J6): integers, nesting depth, UTF-8, non-finite numbers,
// number text, and documents that are not JSON. Record-specific rules are in tests/QuorlKit/Models.
#include "QuorlKit/Json/Codec.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "QuorlKit/Json/JSONValue.h"
#include "QuorlKit/Models/DataEnvelope.h"
#include "QuorlKit/Models/MCPToolDTOs.h"
#include "QuorlKit/Models/Pairing.h"
#include "QuorlKit/Models/WidgetManifest.h"
#include "tests/QuorlKit/Json/JsonTestSupport.h"

using namespace quorl::kit;
using namespace quorl::kit::testing;
using Kind = DecodeError::Kind;

namespace {

// Bounds of the 64-bit range that integer fields accept and that integersAreWrittenExactly writes
// back exactly.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Joins times copies of piece, so repeat("[", 3) is "[[[".
std::string repeat(std::string_view piece, int times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// depth opening brackets, the optional inner text, then depth closing ones: nestedArrays(2) is
// "[[]]", two levels.
std::string nestedArrays(int depth, std::string_view inner = "") {
    return repeat("[", depth) + std::string(inner) + repeat("]", depth);
}

std::string nestedObjects(int depth) {
    // depth - 1 wrappers around an empty object, so nestedObjects(2) is {"a":{}} and counts two
    // levels, like nestedArrays(2).
    return repeat(R"({"a":)", depth - 1) + "{}" + repeat("}", depth - 1);
}

}  // namespace

// J3: an integer field takes only a JSON number whose value is an integer that fits 64 bits,
// judged on the number's text, never on a double that rounded it.
TEST(Codec, integerFieldsTakeOnlyIntegralNumbersInRange) {
    struct Case {
        const char* literal;
        std::optional<std::int64_t> value;  // nullopt: refused with `kind` at "version"
        // Refused cases default to dataCorrupted; only wrong-typed and null literals name another
        // kind.
        Kind kind = Kind::dataCorrupted;
    };
    // Values are judged on the literal's digits and exponent: "0e400" is zero whatever its
    // exponent, while "1e-400" is non-zero and not an integer, though a double would round it to
    // 0.
    const Case cases[] = {
        {"1500", 1500},
        {"1500.0", 1500},
        {"1.5e3", 1500},
        {"15000E-1", 1500},
        {"0", 0},
        {"-0", 0},
        {"-0.0", 0},
        {"0e400", 0},
        {"0.000e-5", 0},
        {"1.5000e+3", 1500},
        {"0.00015e7", 1500},
        {"-1E0", -1},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9.223372036854775807e18", kMax},
        {"-9223372036854775808.000", kMin},
        {"9007199254740993.0", 9007199254740993},  // 2^53 + 1: exact, although no double holds it
        {"1500.5", std::nullopt},
        {"1500.0000000000000001", std::nullopt},  // rounds to the double 1500.0
        {"4503599627370496.5", std::nullopt},     // rounds to the double 2^52
        {"1e-400", std::nullopt},                 // rounds to the double 0
        {"-1e-400", std::nullopt},                // rounds to the double -0
        {"1e-1000000000000", std::nullopt},
        {"9223372036854775808", std::nullopt},   // 2^63
        {"-9223372036854775809", std::nullopt},  // -2^63 - 1: rounds to the double -2^63
        {"9223372036854775807.5", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"1e19", std::nullopt},
        {"10000000000000000000", std::nullopt},
        {"-10000000000000000000.0", std::nullopt},
        {"0.9223372036854775808e19", std::nullopt},
        {"\"1500\"", std::nullopt, Kind::typeMismatch},
        {"true", std::nullopt, Kind::typeMismatch},
        {"[1500]", std::nullopt, Kind::typeMismatch},
        {"{}", std::nullopt, Kind::typeMismatch},
        {"null", std::nullopt, Kind::valueNotFound},
    };
    for (const auto& c : cases) {
        // Each literal becomes the version in {"id":"w","version":...}, the only field under test.
        std::string json = std::string(R"({"id":"w","version":)") + c.literal + "}";
        SCOPED_TRACE(json);
        auto args = decode<RevertWidgetArgs>(json);
        if (c.value) {
            EXPECT_TRUE(args.ok()) << args.error().description();
            if (args.ok()) {
                EXPECT_EQ(args->version, *c.value);
            }
        } else if (args.ok()) {
            // A literal that should be refused but was read shows the value it was read as.
            ADD_FAILURE() << "read as " << args->version;
        } else {
            EXPECT_EQ(args.error().kind, c.kind);
            // Refusals name the field "version" as their path.
            EXPECT_EQ(args.error().path, "version");
        }
    }
}

TEST(Codec, integersAreWrittenExactly) {
    for (std::int64_t value :
         {kMin, std::int64_t{-1}, std::int64_t{0}, std::int64_t{9007199254740993}, kMax}) {
        std::string text = encodedText(RevertWidgetArgs{"w", value});
        // to_string gives the exact decimal, so the written text must be plain digits with no
        // exponent or fraction.
        EXPECT_EQ(text, R"({"id":"w","version":)" + std::to_string(value) + "}");
        EXPECT_EQ(decodedValue<RevertWidgetArgs>(text).version, value);
    }
}

// J5: 512 levels are read, 513 are refused before anything descends into them; brackets inside
// strings do not count.
TEST(Codec, nestingDeeperThan512IsRefused) {
    struct Case {
        const char* label;
        std::string json;
        bool accepted;
    };
    // 513 levels, placed after stray closers in one of the cases below.
    const std::string deep513 = nestedArrays(513);
    // Worked depths: "mixed 512" is 256 pairs of [{ with 1 as the leaf, two levels per pair, and
    // "mixed 513" puts [] there for one more; "513 after a 512-deep sibling" wraps
    // nestedArrays(512) in one more array, while two 511-deep siblings in one array reach only
    // 512.
    const Case cases[] = {
        {"arrays 512", nestedArrays(512), true},
        {"arrays 513", nestedArrays(513), false},
        {"objects 512", nestedObjects(512), true},
        {"objects 513", nestedObjects(513), false},
        {"mixed 512", repeat(R"([{"a":)", 256) + "1" + repeat("}]", 256), true},
        {"mixed 513", repeat(R"([{"a":)", 256) + "[]" + repeat("}]", 256), false},
        {"513 after a 512-deep sibling", "[" + nestedArrays(511) + "," + nestedArrays(512) + "]", false},
        {"two 512-deep siblings", "[" + nestedArrays(511) + "," + nestedArrays(511) + "]", true},
        {"brackets in a string", nestedArrays(511, "\"" + repeat("[{", 2000) + "\""), true},
        {"brackets in a key", nestedArrays(511, "{\"" + repeat("[", 2000) + "\":1}"), true},
        {"brackets after an escaped quote", "[\"\\\"" + repeat("[", 2000) + "\"]", true},
        {"escaped backslash ends the string", "[\"\\\\\"," + nestedArrays(512) + "]", false},
        {"unbalanced closers do not lower the count", "]]]]" + deep513, false},
        {"a million openers", repeat("[", 1'000'000), false},
        {"a hundred thousand levels", nestedArrays(100'000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto value = JSONValue::parse(c.json);
        if (c.accepted) {
            ASSERT_TRUE(value.ok()) << value.error().description();
            // The deep tree writes back to the same text and is destroyed without trouble.
            auto text = value->encoded();
            ASSERT_TRUE(text.ok());
            EXPECT_EQ(JSONValue::parse(*text).value(), *value);
        } else {
            ASSERT_FALSE(value.ok());
            EXPECT_EQ(value.error().kind, Kind::dataCorrupted);
            // Depth refusals are reported at the root path "", not inside the document.
            EXPECT_EQ(value.error().path, "");
        }
    }
}

TEST(Codec, depthCountsTheWholeDocumentNotJustTheField) {
    auto envelope = [](int dataDepth) {
        // The envelope object is itself one level, so data nested 511 arrays deep brings the
        // document to 512.
        return R"({"widgetId":"w","data":)" + nestedArrays(dataDepth) + R"(,"ts":1})";
    };
    EXPECT_EQ(decodeOutcome<DataEnvelope>(envelope(511)), kDecoded);
    // With 512 arrays the document is 513 deep and is refused at the root, not at "data".
    EXPECT_EQ(decodeOutcome<DataEnvelope>(envelope(512)), failsWith(Kind::dataCorrupted, ""));
}

// J6: text that is not valid UTF-8 never gets in, inside strings, keys or between tokens.
TEST(Codec, invalidUtf8IsRefused) {
    // Malformed bytes in strings, keys and between tokens, and escaped surrogates without a
    // partner; the last entry is split into two literals so that the hex escape does not take the
    // "1" as one more hex digit.
    const char* const invalid[] = {
        "\"\xff\"",              // never valid
        "\"\x80\"",              // lone continuation byte
        "\"\xc3\"",              // truncated two-byte sequence
        "\"\xe2\x82\"",          // truncated three-byte sequence
        "\"\xc0\x80\"",          // overlong NUL
        "\"\xe0\x80\xaf\"",      // overlong "/"
        "\"\xed\xa0\x80\"",      // UTF-16 surrogate written as UTF-8
        "\"\xf4\x90\x80\x80\"",  // above U+10FFFF
        "\"\\ud800\"",           // escaped lone high surrogate
        "\"\\udc00\"",           // escaped lone low surrogate
        "\"\\ud800\\u0041\"",    // high surrogate followed by no low one
        "{\"\xff\":1}",          // in a key
        "[1,\xff]",              // between tokens
        "\xef\xbb\xbf\xef\xbb\xbf"
        "1",  // a second byte-order mark
    };
    for (const char* json : invalid) {
        SCOPED_TRACE(::testing::PrintToString(std::string(json)));
        auto value = JSONValue::parse(json);
        ASSERT_FALSE(value.ok());
        // Every one of them is refused as dataCorrupted.
        EXPECT_EQ(value.error().kind, Kind::dataCorrupted);
    }

    struct Valid {
        const char* json;
        const char* utf8;
    };
    const Valid valid[] = {
        {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},         {"\"\\u00e9\"", "\xc3\xa9"},
        {"\"\xe2\x82\xac\"", "\xe2\x82\xac"},       {"\"\xf0\x9d\x84\x9e\"", "\xf0\x9d\x84\x9e"},
        {"\"\\ud834\\udd1e\"", "\xf0\x9d\x84\x9e"}, {"\"\xf4\x8f\xbf\xbf\"", "\xf4\x8f\xbf\xbf"},
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.json);
        auto value = JSONValue::parse(c.json);
        ASSERT_TRUE(value.ok()) << value.error().description();
        ASSERT_NE(value->ifString(), nullptr);
        EXPECT_EQ(*value->ifString(), c.utf8);
    }
}

TEST(Codec, writingTextThatIsNotUtf8Fails) {
    // Writing fails for bad UTF-8 in a string value and in an object key alike.
    EXPECT_FALSE(encode(PublishWidgetResult{"\xff"}).ok());
    EXPECT_FALSE(JSONValue(JSONValue::Object{{"\xc3", 1}}).encoded().ok());
    // A newline, a quote and a backslash are escaped, while é stays as raw UTF-8 bytes.
    EXPECT_EQ(encodedText(PublishWidgetResult{"caf\xc3\xa9\n\"\\"}), "{\"id\":\"caf\xc3\xa9\\n\\\"\\\\\"}");
}

TEST(Codec, documentsThatAreNotJsonAreDataCorrupted) {
    // Empty and blank input, trailing text or commas, single quotes, comments, NaN and the
    // infinities as words, 1e400 beyond a double, a leading zero or plus sign, a bare fraction, a
    // raw tab in a string, and an extra closing brace.
    const char* const texts[] = {"",       " ",         "{",          "{} x",      "[1,]",   "{'a':1}",
                                 "NaN",    "Infinity",  "-Infinity",  "1e400",     "-1e400", "01",
                                 "[1 2]",  "{\"a\" 1}", "{\"a\":1,}", "/* c */ 1", "tru",    "\"a",
                                 "\"\t\"", "+1",        ".5",         "{\"a\":1}}"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto value = JSONValue::parse(text);
        ASSERT_FALSE(value.ok());
        EXPECT_EQ(value.error().kind, Kind::dataCorrupted);
        EXPECT_EQ(value.error().path, "");
    }
}

// J4: NaN and the infinities fail the write, with the coding path of the value, wherever they sit.
TEST(Codec, nonFiniteNumbersFailTheWriteWithTheirPath) {
    struct Case {
        const char* label;
        // Each writer takes the bad double as an argument, so every case runs with NaN, +infinity
        // and -infinity.
        std::function<Result<std::string, EncodeError>(double)> write;
        const char* path;
    };
    using Object = JSONValue::Object;
    using Array = JSONValue::Array;
    // Paths join field names with dots and array positions in brackets: the value in data
    // {"a":[1,{"b":x}]} sits at "data.a[1].b".
    const Case cases[] = {
        {"bare JSONValue", [](double x) { return JSONValue(x).encoded(); }, ""},
        {"JSONValue arrays",
         [](double x) {
             return JSONValue(Array{1, Array{Array{x}}}).encoded();
         },
         "[1][0][0]"},
        {"envelope ts",
         [](double x) {
             return encode(DataEnvelope{"w", nullptr, x});
         },
         "ts"},
        {"deep in envelope data",
         [](double x) {
             JSONValue data = Object{{"a", Array{1, Object{{"b", x}}}}, {"c", "fine"}};
             return encode(DataEnvelope{"w", data, 1});
         },
         "data.a[1].b"},
        {"push data",
         [](double x) {
             return encode(PushDataArgs{"w", Object{{"k", x}}});
         },
         "data.k"},
        {"pairedAt",
         [](double x) {
             return encode(PairingRecord{"d", "n", "s", x});
         },
         "pairedAt"},
        {"manifest in a list",
         [](double x) {
             WidgetManifest good{"a",          "n",          1500,         "h",         1,
                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt};
             // The bad manifest differs from the good one only in publishedAt and comes second,
             // hence widgets[1].
             WidgetManifest bad = good;
             bad.publishedAt = x;
             return encode(ListWidgetsResult{{good, bad}, std::nullopt});
         },
         "widgets[1].publishedAt"},
        {"version in a list",
         [](double x) {
             return encode(ListVersionsResult{{WidgetVersion{1, "h", x, std::nullopt, true}}});
         },
         "versions[0].updatedAt"},
    };
    const double values[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (const auto& c : cases) {
        for (double x : values) {
            SCOPED_TRACE(std::string(c.label) + " with " + std::to_string(x));
            auto text = c.write(x);
            // If a write succeeds anyway, the text it produced is shown.
            ASSERT_FALSE(text.ok()) << "wrote " << *text;
            EXPECT_EQ(text.error().path, c.path);
        }
    }
}

// Whole doubles up to 2^53 go out without a fraction; every written number reads back as itself.
TEST(Codec, numberText) {
    struct Case {
        double value;
        const char* text;
    };
    // -0.0 keeps its sign as "-0.0"; 2^53 = 9007199254740992 is written whole, while 2^54 =
    // 18014398509481984 goes to exponent form.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0.0"},
        {1.0, "1"},
        {-1500.0, "-1500"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {1700000000.0, "1700000000"},
        {1700000000.25, "1700000000.25"},
        {9007199254740992.0, "9007199254740992"},
        {-9007199254740992.0, "-9007199254740992"},
        {18014398509481984.0, "1.8014398509481984e+16"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JSONValue(c.value).encoded().value(), c.text);
        JSONValue read = JSONValue::parse(c.text).value();
        const double* back = read.ifNumber();
        ASSERT_NE(back, nullptr);
        // Every written text parses back to the same double.
        EXPECT_EQ(*back, c.value);
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign is checked separately.
        EXPECT_EQ(std::signbit(*back), std::signbit(c.value));
    }
}

TEST(Codec, errorDescriptionsNameKindPathAndKey) {
    // Descriptions read "<kind> at <path>: <detail>", with "(root)" for the empty path; here
    // refreshMs is missing from the first widget.
    auto missing =
        decode<ListWidgetsResult>(R"({"widgets":[{"id":"a","name":"n","htmlHash":"h","version":1}]})");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().description(), R"(keyNotFound at widgets[0]: no value for key "refreshMs")");

    auto wrong = decode<ListWidgetsResult>(R"({"widgets":"none"})");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().description(), "typeMismatch at widgets: expected array, found string");

    auto root = decode<ListWidgetsResult>("[]");
    ASSERT_FALSE(root.ok());
    EXPECT_EQ(root.error().description(), "typeMismatch at (root): expected object, found array");

    // A write error uses the same form, with the kind "invalid value".
    auto nan = JSONValue(JSONValue::Object{{"x", std::nan("")}}).encoded();
    ASSERT_FALSE(nan.ok());
    EXPECT_EQ(nan.error().description(), "invalid value at x: number is not finite");
}
