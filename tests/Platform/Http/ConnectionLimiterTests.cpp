#include "Platform/Http/ConnectionLimiter.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "tests/Platform/Http/Support/TestClock.h"

namespace quorl::http::test {
namespace {

using namespace std::chrono_literals;
using Outcome = ConnectionLimiter::Admission::Outcome;

// Stands in for a connection: counts how often the limiter told it to close.
class FakeConnection : public Closable {
  public:
    void shutdown() override {}
    void abort() override { ++aborts; }
    std::atomic<int> aborts{0};
};

struct Admitted {
    std::shared_ptr<FakeConnection> connection = std::make_shared<FakeConnection>();
    Outcome outcome = Outcome::refused;
    std::unique_ptr<ConnectionLimiter::Slot> slot;
    std::optional<Milliseconds> retryAfter;
};

Admitted admit(ConnectionLimiter& limiter, const std::string& peer, Milliseconds silentFor = 0ms,
               int socket = -1) {
    Admitted admitted;
    auto admission = limiter.admit(peer, silentFor, socket);
    admitted.outcome = admission.outcome;
    admitted.slot = std::move(admission.slot);
    admitted.retryAfter = admission.retryAfter;
    EXPECT_EQ(admitted.slot != nullptr, admitted.outcome == Outcome::admitted);
    if (admitted.slot) {
        EXPECT_TRUE(admitted.slot->attach(admitted.connection));
    }
    return admitted;
}

std::shared_ptr<ConnectionLimiter> makeLimiter(const TestClock& clock, std::size_t max,
                                               std::optional<std::size_t> perPeer = std::nullopt,
                                               Milliseconds grace = 1s) {
    Limits limits;
    limits.maxConnections = max;
    limits.maxConnectionsPerPeer = perPeer;
    limits.shedGrace = grace;
    limits.shedClock = clock.function();
    return std::make_shared<ConnectionLimiter>(limits);
}

TEST(ConnectionLimiter, aFullListenerShedsOnlyPastTheGraceOldestFirstAndOtherwiseSaysHowLongToWait) {
    TestClock clock;
    auto limiter = makeLimiter(clock, 3);
    Admitted a = admit(*limiter, "10.0.0.1");
    clock.advance(1ms);
    Admitted b = admit(*limiter, "10.0.0.2");
    clock.advance(1ms);
    Admitted c = admit(*limiter, "10.0.0.3");  // sheddable since 2 ms
    b.slot->setSheddable(false);               // a request with a credential: never shed
    clock.advance(1ms);
    // a becomes busy and idle again, which restarts its grace: sheddable since 3 ms, behind c.
    a.slot->setSheddable(false);
    a.slot->setSheddable(true);

    clock.advance(497ms);  // 500 ms: nothing is past the grace
    Admitted early = admit(*limiter, "10.0.0.4");
    EXPECT_EQ(early.outcome, Outcome::waiting);
    EXPECT_EQ(early.retryAfter, 502ms) << "when c passes the grace";
    EXPECT_EQ(a.connection->aborts + b.connection->aborts + c.connection->aborts, 0);

    clock.advance(502ms);  // 1002 ms: c is past the grace, a (999 ms) is not
    Admitted d = admit(*limiter, "10.0.0.4");
    ASSERT_EQ(d.outcome, Outcome::admitted);
    EXPECT_EQ(c.connection->aborts, 1);
    EXPECT_EQ(a.connection->aborts + b.connection->aborts, 0);
    EXPECT_EQ(limiter->size(), 3u);

    // Nothing sheddable at all: wait, with no time to wait for.
    a.slot->setSheddable(false);
    d.slot->setSheddable(false);
    clock.advance(1h);
    Admitted late = admit(*limiter, "10.0.0.5");
    EXPECT_EQ(late.outcome, Outcome::waiting);
    EXPECT_FALSE(late.retryAfter);
    EXPECT_EQ(a.connection->aborts + b.connection->aborts + d.connection->aborts, 0);
    EXPECT_EQ(limiter->size(), 3u);
}

// A newcomer that has sent nothing for a while is as old as its silence: it waits, is admitted in the
// place of an older one, or is itself the one to go.
TEST(ConnectionLimiter, aSilentNewcomerCountsFromWhenItWentSilent) {
    struct Case {
        const char* what;
        Milliseconds existingAge;  // how long the one admitted connection has been sheddable
        Milliseconds silentFor;    // the newcomer's silence
        Outcome outcome;
        bool existingShed;
    };
    const Case cases[] = {
        {"both within the grace", 500ms, 800ms, Outcome::waiting, false},
        {"only the newcomer past it", 900ms, 1'200ms, Outcome::refused, false},
        {"both past it, the newcomer older", 1'500ms, 2'000ms, Outcome::refused, false},
        {"both past it, the newcomer younger", 1'500ms, 1'100ms, Outcome::admitted, true},
        {"the newcomer sent something", 1'500ms, 0ms, Outcome::admitted, true},
    };
    for (const auto& c : cases) {
        TestClock clock;
        auto limiter = makeLimiter(clock, 1);
        Admitted existing = admit(*limiter, "10.0.0.1");
        clock.advance(c.existingAge);
        Admitted newcomer = admit(*limiter, "10.0.0.2", c.silentFor);
        EXPECT_EQ(newcomer.outcome, c.outcome) << c.what;
        EXPECT_EQ(existing.connection->aborts, c.existingShed ? 1 : 0) << c.what;
        EXPECT_EQ(limiter->size(), 1u) << c.what;
    }

    // With room, a silent newcomer gets in, but as old as its silence: the next one takes its place.
    TestClock clock;
    auto limiter = makeLimiter(clock, 2);
    Admitted fresh = admit(*limiter, "10.0.0.1");
    Admitted silent = admit(*limiter, "10.0.0.2", 5s);
    ASSERT_EQ(silent.outcome, Outcome::admitted);
    EXPECT_EQ(admit(*limiter, "10.0.0.3").outcome, Outcome::admitted);
    EXPECT_EQ(silent.connection->aborts, 1);
    EXPECT_EQ(fresh.connection->aborts, 0);
}

// A connection whose request waits unread in its socket is behind because the server is, not because
// its peer is idle: past the grace it still is not shed, and the next one without unread bytes is.
TEST(ConnectionLimiter, aConnectionWithUnreadBytesIsNeverShedForANewcomer) {
    int pending[2];
    int quiet[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pending), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quiet), 0);
    ASSERT_EQ(::write(pending[1], "GET / HTTP/1.1\r\n\r\n", 18), 18);
    EXPECT_TRUE(ConnectionLimiter::hasUnreadBytes(pending[0]));
    EXPECT_FALSE(ConnectionLimiter::hasUnreadBytes(quiet[0]));

    TestClock clock;
    auto limiter = makeLimiter(clock, 2);
    Admitted behind = admit(*limiter, "10.0.0.1", 0ms, pending[0]);
    clock.advance(1ms);
    Admitted idle = admit(*limiter, "10.0.0.2", 0ms, quiet[0]);
    clock.advance(2s);
    Admitted newcomer = admit(*limiter, "10.0.0.3");
    EXPECT_EQ(newcomer.outcome, Outcome::admitted);
    EXPECT_EQ(behind.connection->aborts, 0);
    EXPECT_EQ(idle.connection->aborts, 1);

    // Only busy connections past the grace: wait, and look again a grace later.
    Admitted waiting = admit(*limiter, "10.0.0.4");
    EXPECT_EQ(waiting.outcome, Outcome::waiting);
    EXPECT_EQ(waiting.retryAfter, 1s) << "when the newcomer passes the grace";
    clock.advance(2s);
    Admitted again = admit(*limiter, "10.0.0.4");
    EXPECT_EQ(again.outcome, Outcome::admitted) << "the newcomer of before, now past the grace and idle";
    Admitted last = admit(*limiter, "10.0.0.5");
    EXPECT_EQ(last.outcome, Outcome::waiting);
    EXPECT_EQ(last.retryAfter, 1s);
    EXPECT_EQ(behind.connection->aborts, 0);
    for (int fd : {pending[0], pending[1], quiet[0], quiet[1]}) ::close(fd);
}

TEST(ConnectionLimiter, aWaitingListenerIsWokenOnceWhenAPlaceFreesOrAConnectionTurnsSheddable) {
    TestClock clock;
    auto limiter = makeLimiter(clock, 1);
    std::atomic<int> wakes{0};
    limiter->setOnRoom([&] { ++wakes; });
    Admitted busy = admit(*limiter, "10.0.0.1");
    busy.slot->setSheddable(false);
    busy.slot->setSheddable(true);
    EXPECT_EQ(wakes, 0) << "nobody waits yet";

    busy.slot->setSheddable(false);
    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::waiting);
    busy.slot->setSheddable(true);  // now there is a grace to wait for
    busy.slot->setSheddable(false);
    busy.slot->setSheddable(true);
    EXPECT_EQ(wakes, 1);

    Admitted waiting = admit(*limiter, "10.0.0.2");
    EXPECT_EQ(waiting.outcome, Outcome::waiting);
    EXPECT_EQ(waiting.retryAfter, 1s);
    busy.slot.reset();
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::admitted);
}

TEST(ConnectionLimiter, aPeerAtItsCapShedsOnlyItsOwnPastTheGraceAndIsRefusedOtherwiseNeverWaiting) {
    TestClock clock;
    auto limiter = makeLimiter(clock, 10, 2);
    Admitted other = admit(*limiter, "10.0.0.9");  // the oldest of all
    clock.advance(1ms);
    Admitted first = admit(*limiter, "10.0.0.1");
    clock.advance(1ms);
    Admitted second = admit(*limiter, "10.0.0.1");

    clock.advance(500ms);
    EXPECT_EQ(admit(*limiter, "10.0.0.1").outcome, Outcome::refused);
    clock.advance(500ms);  // first has been sheddable for 1001 ms
    Admitted third = admit(*limiter, "10.0.0.1");
    ASSERT_EQ(third.outcome, Outcome::admitted);
    EXPECT_EQ(first.connection->aborts, 1);
    EXPECT_EQ(other.connection->aborts, 0);

    second.slot->setSheddable(false);
    third.slot->setSheddable(false);
    clock.advance(1h);
    EXPECT_EQ(admit(*limiter, "10.0.0.1").outcome, Outcome::refused);
    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::admitted) << "another peer still gets in";
}

TEST(ConnectionLimiter, placesComeBackOnceAndAShedConnectionThatHadNotStartedIsToldSo) {
    TestClock clock;
    auto limiter = makeLimiter(clock, 1, std::nullopt, 0ms);
    auto early = limiter->admit("10.0.0.1").slot;  // not attached yet: its connection has not started
    Admitted late = admit(*limiter, "10.0.0.2");
    ASSERT_TRUE(late.slot);
    EXPECT_FALSE(early->attach(std::make_shared<FakeConnection>()));
    EXPECT_EQ(limiter->size(), 1u);
    early.reset();  // a shed place was already given back: the count stays
    EXPECT_EQ(limiter->size(), 1u);
    late.slot.reset();
    EXPECT_EQ(limiter->size(), 0u);
    EXPECT_EQ(limiter->admit("10.0.0.3").outcome, Outcome::admitted);
}

}  // namespace
}  // namespace quorl::http::test
