#include "Platform/Http/ConnectionLimiter.h"

#include <gtest/gtest.h>

#include <atomic>

namespace quorl::http::test {
namespace {

// Stands in for a connection: counts how often the limiter told it to close.
class FakeConnection : public Closable {
  public:
    void shutdown() override {}
    void abort() override { ++aborts; }
    std::atomic<int> aborts{0};
};

struct Admitted {
    std::shared_ptr<FakeConnection> connection = std::make_shared<FakeConnection>();
    std::unique_ptr<ConnectionLimiter::Slot> slot;
};

Admitted admit(ConnectionLimiter& limiter, const std::string& peer) {
    Admitted admitted;
    admitted.slot = limiter.admit(peer);
    if (admitted.slot) {
        EXPECT_TRUE(admitted.slot->attach(admitted.connection));
    }
    return admitted;
}

TEST(ConnectionLimiter, aFullListenerShedsTheConnectionSheddableLongestOrRefusesWhenNoneIs) {
    auto limiter = std::make_shared<ConnectionLimiter>(3, std::nullopt);
    Admitted a = admit(*limiter, "10.0.0.1");
    Admitted b = admit(*limiter, "10.0.0.2");
    Admitted c = admit(*limiter, "10.0.0.3");
    b.slot->setSheddable(false);  // a request with a credential: never shed
    // a has waited longest; it becomes busy and idle again, which puts it behind c.
    a.slot->setSheddable(false);
    a.slot->setSheddable(true);

    Admitted d = admit(*limiter, "10.0.0.4");
    ASSERT_TRUE(d.slot);
    EXPECT_EQ(c.connection->aborts, 1);
    EXPECT_EQ(a.connection->aborts, 0);
    EXPECT_EQ(b.connection->aborts, 0);
    EXPECT_EQ(limiter->size(), 3u);

    a.slot->setSheddable(false);
    d.slot->setSheddable(false);
    EXPECT_FALSE(limiter->admit("10.0.0.5"));
    EXPECT_EQ(a.connection->aborts + b.connection->aborts + d.connection->aborts, 0);
    EXPECT_EQ(limiter->size(), 3u);
}

TEST(ConnectionLimiter, aPeerAtItsCapShedsOnlyItsOwnConnections) {
    auto limiter = std::make_shared<ConnectionLimiter>(10, 2);
    Admitted other = admit(*limiter, "10.0.0.9");  // the oldest of all
    Admitted first = admit(*limiter, "10.0.0.1");
    Admitted second = admit(*limiter, "10.0.0.1");

    Admitted third = admit(*limiter, "10.0.0.1");
    ASSERT_TRUE(third.slot);
    EXPECT_EQ(first.connection->aborts, 1);
    EXPECT_EQ(other.connection->aborts, 0);

    second.slot->setSheddable(false);
    third.slot->setSheddable(false);
    EXPECT_FALSE(limiter->admit("10.0.0.1"));
    EXPECT_TRUE(admit(*limiter, "10.0.0.2").slot) << "another peer still gets in";
}

TEST(ConnectionLimiter, placesComeBackOnceAndAShedConnectionThatHadNotStartedIsToldSo) {
    auto limiter = std::make_shared<ConnectionLimiter>(1, std::nullopt);
    auto early = limiter->admit("10.0.0.1");  // not attached yet: its connection has not started
    Admitted late = admit(*limiter, "10.0.0.2");
    ASSERT_TRUE(late.slot);
    EXPECT_FALSE(early->attach(std::make_shared<FakeConnection>()));
    EXPECT_EQ(limiter->size(), 1u);
    early.reset();  // a shed place was already given back: the count stays
    EXPECT_EQ(limiter->size(), 1u);
    late.slot.reset();
    EXPECT_EQ(limiter->size(), 0u);
    EXPECT_TRUE(limiter->admit("10.0.0.3"));
}

}  // namespace
}  // namespace quorl::http::test
