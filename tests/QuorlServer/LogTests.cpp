#include "QuorlServer/Log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/QuorlServer/TerminalCapture.h"

using quorl::server::Log;
using namespace std::string_literals;

namespace {

// Outside text (a widget id from a path, a device name) must not be able to start a line of its own,
// or make one look like another.
TEST(Log, escapesWhatCouldEndOrDisguiseALineInTheText) {
    struct Case {
        const char* label;
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"plain", "SSE connect widget=w1 client=3", "SSE connect widget=w1 client=3"},
        {"a decoded %0A forging a line", "widget=a\nquorl[1]: sse: forged",
         "widget=a\\nquorl[1]: sse: forged"},
        {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
        {"terminal escape", "\x1b[2J", "\\x1B[2J"},
        {"NUL and DEL", "a\0b\x7f"s, "a\\x00b\\x7F"},
        {"the backslash itself", "C:\\n", "C:\\\\n"},
        {"next line (C1)",
         "a\xc2\x85"
         "b",
         "a\\u0085b"},
        {"line and paragraph separators",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         "a\\u2028b\\u2029"},
        {"bytes that are not UTF-8", "a\xff\xc3", "a\\xFF\\xC3"},
        {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"an overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
        {"ordinary Unicode stays", "Caf\xc3\xa9 \xf0\x9f\x90\xa6 Ada\xe2\x80\x99s",
         "Caf\xc3\xa9 \xf0\x9f\x90\xa6 Ada\xe2\x80\x99s"},
        {"the percent sign is no format", "100%n", "100%n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Log::message("sse", c.text), "sse: " + c.written) << c.label;
}

// A person who starts the program from a shell sees its lines; a pipe or file (a service manager, a
// test harness) gets nothing, so a headless start prints only what the program says on purpose.
TEST(Log, copiesEachLineToStandardErrorOnlyWhileItIsATerminal) {
    {
        quorl::test::TerminalCapture terminal;
        Log::warning("controller", "kept in /home/ada/.local/share/Quorl");
        Log::info("sse", "widget=a\nquorl[1]: forged");
        EXPECT_EQ(terminal.text(),
                  "quorl: controller: kept in /home/ada/.local/share/Quorl\n"
                  "quorl: sse: widget=a\\nquorl[1]: forged\n");
    }

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    Log::error("controller", "not for a pipe");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(pipeEnds[1]);
    char buffer[256];
    EXPECT_EQ(::read(pipeEnds[0], buffer, sizeof buffer), 0);  // end of file: nothing was written
    ::close(pipeEnds[0]);
}

}  // namespace
