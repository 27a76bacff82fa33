#include "Quorl/Assistants/TomlNesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <toml++/toml.h>

using namespace quorl::app;

namespace {

std::string repeated(std::string_view part, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += part;
    return text;
}

// "a.a.a" for 3.
std::string dottedKey(std::size_t keys) {
    return "a" + repeated(".a", keys - 1);
}

// "[[a]]\n[[a.a]]\n[[a.a.a]]\n" for 3: each header goes into the last element of the array before it,
// so the tables sit twice as deep as the last header has keys.
std::string nestedArraysOfTables(std::size_t headers) {
    std::string text;
    for (std::size_t keys = 1; keys <= headers; ++keys) text += "[[" + dottedKey(keys) + "]]\n";
    return text;
}

// How many levels below the root toml++ built: each table, array and value is one.
std::size_t levelsOf(const toml::node& node) {
    std::size_t deepest = 0;
    auto visit = [&](const toml::node& child) { deepest = std::max(deepest, 1 + levelsOf(child)); };
    if (const toml::table* table = node.as_table()) {
        for (auto&& [key, child] : *table) visit(child);
    } else if (const toml::array* array = node.as_array()) {
        for (const toml::node& child : *array) visit(child);
    }
    return deepest;
}

// Each text reaches exactly `depth` levels, as toml++ builds it: it passes a limit of `depth` and fails
// one of `depth - 1`.
TEST(TomlNesting, measuresTheLevelsThatTomlBuilds) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t depth;
    };
    const Case cases[] = {
        {"a key", "a = 1\n", 1},
        {"a header and its key", "[a.b.c]\nx = 1\n", 4},
        {"an array of tables", "[[a.b]]\n", 3},
        {"a later, shallower header resets", "[a.b.c]\n[d]\nx.y = 1\n", 3},
        {"a dotted key", "a.b.c = 1\n", 3},
        {"nested arrays", "[t]\na = [[1, [2]]]\n", 5},
        {"nested inline tables", "a = { b = { c = 1 } }\n", 3},
        {"dotted keys in an array's inline table", "a = [{b.c = 1}]\n", 4},
        {"floats are not dotted keys", "a = [1.5, 2.5, 3.5, 4.5, 5.5]\nb = 1.5e3\n", 2},
        {"quoted keys keep their dots", "\"a.b.c\" = 1\na.'b.c'.d = 2\n[\"x.y.z\"]\n", 3},
        {"brackets in strings", "a = \"[[[[.]]]\"\nb = '{{{{'\n", 1},
        {"an escaped quote does not end a string", "a = \"\\\"[[[[\"\n", 1},
        {"header-like lines in multi-line strings",
         "a = '''\n[x.y.z.w]\n'''\nb = \"\"\"\n[x.y.z.w]\\\"\"\"\"\n", 1},
        // The string holds x"; the array goes on after it.
        {"a quote beside a multi-line string's end", "a = [\"\"\"x\"\"\"\", [[1]]]\n", 4},
        {"comments", "# [a.b.c.d]\na = 1 # [[[[\n", 1},
        {"an array over lines with comments", "a = [\n  1, # ]\n  [2],\n]\nb.c = 1\n", 3},
        {"CR LF line ends", "[a.b]\r\nc.d = [\r\n  [1],\r\n]\r\n", 6},
        {"a byte-order mark before a header", "\xEF\xBB\xBF[a.b.c]\nx = 1\n", 4},
        {"a byte-order mark before blanks and a header", "\xEF\xBB\xBF \t[[a.b]]\n", 3},
        {"a byte-order mark before a key", "\xEF\xBB\xBFk.b = [1]\n", 3},
        {"an array of tables' element holds the next header's tables", "[[a]]\n[a.b]\nc = 1\n", 4},
        {"arrays of tables within arrays of tables", "[[a]]\n[[a.b]]\n[a.b.c]\n", 5},
        {"a later element of an array of tables", "[[a]]\nx = 1\n[[a]]\nb.c = 1\n", 4},
        {"dotted keys in an array of tables", "[[a.b]]\nc.d = [1]\n", 6},
        {"an array of tables named by quoted keys", "[[ a . 'b' ]]\n[\"a\".b.c]\n", 4},
        {"a table named like an array of tables elsewhere", "[[a.b]]\n[b.c]\n[a.c]\n", 3},
        // The escaped key is not compared with "a", so it counts as an array of tables: here it is one.
        {"an escaped key after an array of tables", "[[a]]\n[\"\\u0061\".b]\n", 3},
        {"an array of tables named with an escape", "[[\"\\u0061\"]]\n[a.b]\n", 3},
    };
    for (const Case& c : cases) {
        toml::table document;
        ASSERT_NO_THROW(document = toml::parse(c.text)) << c.name;
        EXPECT_EQ(levelsOf(document), c.depth) << c.name;
        EXPECT_TRUE(tomlNestsWithin(c.text, c.depth)) << c.name;
        EXPECT_FALSE(tomlNestsWithin(c.text, c.depth - 1)) << c.name;
    }
}

TEST(TomlNesting, refusesWhatWouldExhaustTheStack) {
    const std::size_t kDeep = 50'000;
    const std::string deep[] = {
        "[" + dottedKey(kDeep) + "]\n",
        "[[" + dottedKey(kDeep) + "]]\n",
        dottedKey(kDeep) + " = 1\n",
        "a = " + repeated("[", kDeep) + repeated("]", kDeep) + "\n",
        "a = " + repeated("{b = ", kDeep) + "1" + repeated("}", kDeep) + "\n",
        // Not TOML, but brackets nest all the same.
        repeated("[", kDeep) + "\n",
        "a = {" + repeated("{", kDeep) + "\n",
        // 400 levels in 200 headers of up to 200 keys.
        nestedArraysOfTables(200),
    };
    for (const std::string& text : deep) EXPECT_FALSE(tomlNestsWithin(text)) << text.substr(0, 40);

    EXPECT_TRUE(tomlNestsWithin("[" + dottedKey(kMaxTomlDepth) + "]\n"));
    EXPECT_FALSE(tomlNestsWithin("[" + dottedKey(kMaxTomlDepth + 1) + "]\n"));
    EXPECT_TRUE(tomlNestsWithin(nestedArraysOfTables(kMaxTomlDepth / 2)));
    EXPECT_FALSE(tomlNestsWithin(nestedArraysOfTables(kMaxTomlDepth / 2 + 1)));
}

// toml++ skips a byte-order mark at the start of a text and then reads a header on the first line, so
// behind the mark a deep header is as deep as without it.
TEST(TomlNesting, measuresAHeaderBehindAByteOrderMark) {
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        std::size_t keys;
        bool within;
    };
    const Case cases[] = {{kMaxTomlDepth, true}, {kMaxTomlDepth + 1, false}, {50'000, false}};
    for (const Case& c : cases) {
        const std::string headers[] = {"[" + dottedKey(c.keys) + "]\n", "  [" + dottedKey(c.keys) + "]\r\n",
                                       "[[" + dottedKey(c.keys - 1) + "]]\n"};
        for (const std::string& header : headers) {
            EXPECT_EQ(tomlNestsWithin(mark + header), c.within) << c.keys << header.substr(0, 8);
            EXPECT_EQ(tomlNestsWithin(header), c.within) << c.keys << header.substr(0, 8);
        }
    }
    // What passes is what toml++ builds.
    EXPECT_EQ(levelsOf(toml::parse(mark + "[" + dottedKey(kMaxTomlDepth) + "]\n")), kMaxTomlDepth);
}

}  // namespace
