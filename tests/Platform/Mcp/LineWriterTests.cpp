// LineWriter: whole lines from many threads, through a real pipe.
#include "Platform/Mcp/LineWriter.h"

#include <signal.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Platform/Mcp/Pipe.h"

using namespace quorl::mcp;
using quorl::mcp::testing::Pipe;

TEST(LineWriter, linesFromSeveralThreadsNeverInterleave) {
    Pipe pipe;
    LineWriter writer(pipe.writeEnd());
    // Each line is far larger than PIPE_BUF, so the kernel would split and mix unlocked writes.
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 8;
    const std::size_t kLineBytes = 200 * 1024;
    std::string output;
    std::thread reader([&] { output = pipe.readAll(); });
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLinesEach; ++i) writer.writeLine(std::string(kLineBytes, char('a' + t)));
            });
        }
        for (auto& thread : threads) thread.join();
    }
    pipe.closeWrite();
    reader.join();

    std::istringstream lines(output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_EQ(line.size(), kLineBytes);
        EXPECT_EQ(line.find_first_not_of(line.front()), std::string::npos) << "line " << count << " is mixed";
    }
    EXPECT_EQ(count, kThreads * kLinesEach);
}

TEST(LineWriter, reportsAReaderThatHasGone) {
    // Without this the process would die of SIGPIPE, as an MCP server with default signals does.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);

    Pipe pipe;
    LineWriter writer(pipe.writeEnd());
    EXPECT_TRUE(writer.writeLine("one"));
    pipe.closeRead();
    EXPECT_FALSE(writer.writeLine("two"));
    EXPECT_FALSE(writer.writeLine("three"));

    sigaction(SIGPIPE, &previous, nullptr);
}
