/*
 * Checks DescriptorLimit against the process's RLIMIT_NOFILE values. The first test lowers the
 * soft limit, expects raise() to lift it to the hard limit and return that number, then puts the
 * original limits back. The second opens a pipe and closes it again, and expects openNow() to
 * count exactly those two descriptors.
 */
#include "QuorlServer/DescriptorLimit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorl::server::test {
namespace {

TEST(DescriptorLimit, softIsRaisedToHard) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit original = limit;
    // Lowering the soft limit first gives raise() real work to do; with a soft limit already at
    // the hard one, the test would pass without raise() changing anything.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(DescriptorLimit::soft(), 256u);

    EXPECT_EQ(DescriptorLimit::raise(), static_cast<std::size_t>(original.rlim_max));
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, original.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &original);
}

TEST(DescriptorLimit, openNowCountsTheProcesssDescriptors) {
    const std::size_t before = DescriptorLimit::openNow();
    ASSERT_GE(before, 3u);  // at least the standard streams
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    EXPECT_EQ(DescriptorLimit::openNow(), before + 2);
    ::close(pipe[0]);
    ::close(pipe[1]);
    EXPECT_EQ(DescriptorLimit::openNow(), before);
}

}  // namespace
}  // namespace quorl::server::test
