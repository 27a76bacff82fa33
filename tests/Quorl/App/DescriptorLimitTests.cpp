// The soft descriptor limit is raised to the hard one.
#include "Quorl/App/DescriptorLimit.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace quorl::app::test {
namespace {

TEST(DescriptorLimit, softIsRaisedToHard) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit original = limit;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    EXPECT_EQ(raiseDescriptorLimit(), static_cast<long>(original.rlim_max));
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, original.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace
}  // namespace quorl::app::test
