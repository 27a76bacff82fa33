// LineReader: framing of newline-delimited messages read from a real pipe.
#include "Platform/Mcp/LineReader.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Platform/Mcp/Pipe.h"

using namespace quorl::mcp;
using quorl::mcp::testing::Pipe;

namespace {

// "line:TEXT", "tooLong" per message, then "end".
std::vector<std::string> readAllFrom(const std::string& input, std::size_t maxLineBytes) {
    // Writing and reading on separate threads means neither side blocks the other when the pipe's
    // buffer fills.
    Pipe pipe;
    // A writer thread, so inputs larger than the pipe's buffer arrive in several reads.
    std::thread writer([&] {
        pipe.write(input);
        pipe.closeWrite();
    });
    // maxLineBytes is the longest line the reader returns; longer ones are reported as tooLong.
    LineReader reader(pipe.readEnd(), maxLineBytes);
    std::vector<std::string> events;
    std::string line;
    for (;;) {
        // next fills line only for Status::line. Each tooLong is still one event, and end stops
        // the loop.
        auto status = reader.next(line);
        if (status == LineReader::Status::end) break;
        events.push_back(status == LineReader::Status::line ? "line:" + line : "tooLong");
    }
    // Appended once after the loop, so every expected list ends with it.
    events.push_back("end");
    writer.join();
    return events;
}

using Events = std::vector<std::string>;

}  // namespace

// The limit is 8 bytes. A "\r" just before "\n", or at the end of input, is dropped and not
// counted against the limit, while one inside a line is kept. A last line without "\n" is still
// returned. After a tooLong line, reading resumes at the next line.
TEST(LineReader, splitsOnLineFeedsAndDropsCarriageReturns) {
    struct Case {
        std::string input;
        Events expected;
    };
    const Case cases[] = {
        {"", {"end"}},
        {"a\nb\n", {"line:a", "line:b", "end"}},
        {"a\r\nb\r\n", {"line:a", "line:b", "end"}},
        {"a\nlast", {"line:a", "line:last", "end"}},
        {"x\r", {"line:x", "end"}},
        {"\n\n", {"line:", "line:", "end"}},
        {"in\rside\n", {"line:in\rside", "end"}},
        {"12345678\n", {"line:12345678", "end"}},    // exactly the limit
        {"12345678\r\n", {"line:12345678", "end"}},  // the limit plus its "\r"
        {"123456789\nok\n", {"tooLong", "line:ok", "end"}},
        {"123456789", {"tooLong", "end"}},
        {"123456789\r\nok", {"tooLong", "line:ok", "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(readAllFrom(c.input, 8), c.expected);
    }
}

// Two 3 MiB lines against a 1,024-byte limit are each reported once as tooLong and skipped up to
// their line feed, or to end of input, without being held. The lines between them still come
// through.
TEST(LineReader, skipsALongLineAcrossManyReadsWithoutKeepingIt) {
    std::string huge(3 * 1024 * 1024, 'x');
    auto events = readAllFrom("first\n" + huge + "\nafter\n" + huge, 1024);
    EXPECT_EQ(events, (Events{"line:first", "tooLong", "line:after", "tooLong", "end"}));
}

// A 1 MiB line arrives over many pipe reads and must come back as one line under the default
// limit.
TEST(LineReader, readsALineLargerThanThePipeBufferWhole) {
    std::string big(1024 * 1024, 'y');
    auto events = readAllFrom(big + "\n" + "z\n", kDefaultMaxLineBytes);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "line:" + big);
    EXPECT_EQ(events[1], "line:z");
}
