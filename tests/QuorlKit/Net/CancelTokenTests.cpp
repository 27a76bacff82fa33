/*
 * Checks that cancelling runs each subscribed callback exactly once even when cancel is called
 * twice, that a callback subscribed after cancellation runs at once, and that destroying a
 * Subscription, including a moved-to one, stops its callback from running.
 */
#include "QuorlKit/Net/CancelToken.h"

#include <gtest/gtest.h>

using quorl::kit::CancelToken;

TEST(CancelToken, wakesEverySubscriberOnceAndLaterSubscribersAtOnce) {
    CancelToken token;
    int first = 0;
    int second = 0;
    auto a = token.subscribe([&] { ++first; });
    auto b = token.subscribe([&] { ++second; });
    EXPECT_FALSE(token.isCancelled());
    token.cancel();
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    int late = 0;
    auto c = token.subscribe([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(CancelToken, aDroppedSubscriptionIsNotWoken) {
    CancelToken token;
    int woken = 0;
    {
        auto subscription = token.subscribe([&] { ++woken; });
        // Only the moved-to object is left owning the subscription. When the block ends, both are
        // destroyed before cancel runs.
        CancelToken::Subscription moved = std::move(subscription);
    }
    token.cancel();
    EXPECT_EQ(woken, 0);
}
