/*
 * Table-driven checks of LineSplitter, which turns bytes fed in arbitrary chunks into lines. LF,
 * CR and CRLF each end a line, a CRLF split across chunks counts once, and finish delivers any
 * last line that has no line end. The helper split runs feed over the chunks, then finish, and
 * collects every line the callback sees, so each case lists only its chunks and the lines it
 * expects. A second group gives the splitter a limit of 4 and checks that feed returns false and
 * delivers nothing once a line goes past it.
 */
#include "QuorlKit/Net/LineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quorl::kit::LineSplitter;

namespace {

// Feeds the chunks in order, then ends the stream; returns every line delivered.
std::vector<std::string> split(const std::vector<std::string>& chunks) {
    // A fresh splitter on each call, so no case sees bytes left over from another.
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto collect = [&](std::string_view line) { lines.emplace_back(line); };
    for (const std::string& chunk : chunks) splitter.feed(chunk, collect);
    // Without finish, a final line with no line end, such as "last" in "a\nlast", would never be
    // delivered.
    splitter.finish(collect);
    return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(LineSplitter, everyLineEndAndEverySplitGiveTheSameLines) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        Lines lines;
    };
    // A CR at the end of a chunk can't be reported as its own line end until the next byte shows
    // whether an LF follows. For "a\r" then "\n\r\n", the first LF completes the CRLF, and the
    // next CR LF ends one empty line. A stream that ends on a lone CR gives no extra empty line.
    const Case cases[] = {
        {"LF", {"a\nb\n"}, {"a", "b"}},
        {"CR", {"a\rb\r"}, {"a", "b"}},
        {"CRLF", {"a\r\nb\r\n"}, {"a", "b"}},
        {"CRLF split between chunks", {"a\r", "\nb\r", "\n"}, {"a", "b"}},
        {"CR alone at a chunk end, then text", {"a\r", "b\n"}, {"a", "b"}},
        {"CR then an empty line by LF CR LF", {"a\r", "\n\r\n"}, {"a", ""}},
        {"LF CR is two line ends", {"a\n\rb\n"}, {"a", "", "b"}},
        {"blank lines are lines", {"a\n\n\nb\n"}, {"a", "", "", "b"}},
        {"line across three chunks", {"da", "ta: {", "}\n"}, {"data: {}"}},
        {"one byte at a time", {"x", "\r", "\n", "y", "\n"}, {"x", "y"}},
        {"final line without a line end", {"a\nlast"}, {"a", "last"}},
        {"final line split, without a line end", {"la", "st"}, {"last"}},
        {"stream ending in CR", {"a\r"}, {"a"}},
        {"nothing", {}, {}},
        {"empty chunks", {"", "a", "", "\n", ""}, {"a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.chunks), c.lines) << c.name;
}

TEST(LineSplitter, keepsBinaryAndNulBytesInsideLines) {
    // The lengths 5 and 4 are given explicitly so the embedded NUL is kept rather than ending the
    // literal.
    EXPECT_EQ(split({std::string("a\0b\xff\n", 5)}), Lines{std::string("a\0b\xff", 4)});
}

TEST(LineSplitter, aLineLongerThanTheLimitEndsTheStreamWhereverItIsSplit) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        bool accepted;
    };
    const Case cases[] = {
        {"at the limit", {"abcd\n"}, true},
        {"at the limit in pieces", {"ab", "cd", "\n"}, true},
        {"one more in one chunk", {"abcde\n"}, false},
        {"one more in pieces", {"abc", "de"}, false},
        {"one more before any line end", {"abcde"}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // With a limit of 4, "abcd" at exactly 4 bytes passes. "abcde" is refused even before any
        // line end, so the length is checked on the pending bytes and not only when a line ends.
        LineSplitter splitter(4);
        Lines lines;
        bool accepted = true;
        for (const std::string& chunk : test.chunks) {
            accepted = splitter.feed(chunk, [&](std::string_view line) { lines.emplace_back(line); });
            if (!accepted) break;
        }
        EXPECT_EQ(accepted, test.accepted);
        // A refused stream delivers no line at all, not even the first bytes of the long one.
        EXPECT_EQ(lines, test.accepted ? Lines{"abcd"} : Lines{});
    }
}
