#include "Platform/Http/ConnectionLimiter.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/Platform/Http/Support/TestClock.h"

namespace quorl::http::test {
namespace {

using namespace std::chrono_literals;
using Outcome = ConnectionLimiter::Admission::Outcome;
using Standing = ConnectionLimiter::Standing;

// Stands in for a connection: counts how often the limiter asked it for its place. The test answers
// for it through its slot, as a connection does on its own thread.
class FakeConnection : public Closable {
  public:
    void shutdown() override {}
    void abort() override {}
    void makeRoom() override { ++asked; }
    std::atomic<int> asked{0};
};

struct Admitted {
    std::shared_ptr<FakeConnection> connection = std::make_shared<FakeConnection>();
    Outcome outcome = Outcome::refused;
    std::unique_ptr<ConnectionLimiter::Slot> slot;
    std::optional<Milliseconds> retryAfter;

    // The connection's answer when asked, as it stands now; true: it left.
    bool answer(Standing standing, ConnectionLimiter::TimePoint since = {}) {
        return slot->leave(standing, since);
    }
    // An idle connection answers that it may go.
    bool leaveIdle() { return answer(Standing::idle, slot->now()); }
};

Admitted admit(ConnectionLimiter& limiter, const std::string& peer, Milliseconds silentFor = 0ms) {
    Admitted admitted;
    auto admission = limiter.admit(peer, silentFor);
    admitted.outcome = admission.outcome;
    admitted.slot = std::move(admission.slot);
    admitted.retryAfter = admission.retryAfter;
    EXPECT_EQ(admitted.slot != nullptr, admitted.outcome == Outcome::admitted);
    if (admitted.slot) {
        EXPECT_FALSE(admitted.slot->attach(admitted.connection));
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

int askedOf(std::initializer_list<const Admitted*> connections) {
    int asked = 0;
    for (const Admitted* admitted : connections) asked += admitted->connection->asked;
    return asked;
}

// The flood that asked once and now sits idle gives its places up at once, idle longest first, and
// without any clock moving: no newcomer waits for a grace because of it.
TEST(ConnectionLimiter, idleConnectionsAreAskedAtOnceIdleLongestFirstAndTheNewcomerWaitsOnlyForTheAnswer) {
    TestClock clock;
    auto limiter = makeLimiter(clock, 3, std::nullopt, 1h);
    std::atomic<int> wakes{0};
    limiter->setOnRoom([&] { ++wakes; });
    Admitted a = admit(*limiter, "10.0.0.1");
    Admitted b = admit(*limiter, "10.0.0.1");
    Admitted c = admit(*limiter, "10.0.0.1");
    clock.advance(1ms);
    b.slot->setStanding(Standing::busy);  // its request is read and being answered
    b.slot->setStanding(Standing::idle, b.slot->now());
    clock.advance(1ms);
    a.slot->setStanding(Standing::idle, a.slot->now());  // idle since 2 ms, after b
    c.slot->setStanding(Standing::busy);

    Admitted newcomer = admit(*limiter, "10.0.0.2");
    EXPECT_EQ(newcomer.outcome, Outcome::waiting);
    EXPECT_FALSE(newcomer.retryAfter) << "the answer wakes the listener";
    EXPECT_EQ(b.connection->asked, 1);
    EXPECT_EQ(askedOf({&a, &c}), 0);

    // Another try before the answer asks nobody else.
    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::waiting);
    EXPECT_EQ(askedOf({&a, &b, &c}), 1);

    EXPECT_TRUE(b.leaveIdle());
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(limiter->size(), 2u);
    Admitted in = admit(*limiter, "10.0.0.2");
    EXPECT_EQ(in.outcome, Outcome::admitted);

    // Next a, then nothing: c is busy, `in` is incomplete and fresh.
    EXPECT_EQ(admit(*limiter, "10.0.0.3").outcome, Outcome::waiting);
    EXPECT_EQ(a.connection->asked, 1);
    EXPECT_TRUE(a.leaveIdle());
    Admitted third = admit(*limiter, "10.0.0.3");
    EXPECT_EQ(third.outcome, Outcome::admitted);
    Admitted last = admit(*limiter, "10.0.0.4");
    EXPECT_EQ(last.outcome, Outcome::waiting);
    EXPECT_EQ(last.retryAfter, 1h) << "when the fresh incomplete connection passes the grace";
    EXPECT_EQ(askedOf({&c, &in}), 0);
}

// An incomplete connection (handshake or head still arriving, silent since accepted) is asked only
// once past the grace, counted from when its request began.
TEST(ConnectionLimiter, incompleteConnectionsAreAskedOnlyPastTheGraceLongestFirst) {
    TestClock clock;
    auto limiter = makeLimiter(clock, 2);
    Admitted a = admit(*limiter, "10.0.0.1");  // incomplete since 0
    clock.advance(300ms);
    Admitted b = admit(*limiter, "10.0.0.1");  // incomplete since 300 ms
    clock.advance(200ms);
    Admitted early = admit(*limiter, "10.0.0.2");
    EXPECT_EQ(early.outcome, Outcome::waiting);
    EXPECT_EQ(early.retryAfter, 500ms) << "when a passes the grace";
    EXPECT_EQ(askedOf({&a, &b}), 0);

    clock.advance(500ms);
    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::waiting);
    EXPECT_EQ(a.connection->asked, 1);
    EXPECT_EQ(b.connection->asked, 0);
    EXPECT_TRUE(a.answer(Standing::incomplete, a.slot->admittedAt()));
    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::admitted);
}

// The connection decides on its own thread: bytes of its peer not yet read, or a request that began
// meanwhile, keep it, and the limiter moves on to the next one instead of asking it again.
TEST(ConnectionLimiter, anAskedConnectionThatIsBusyNowKeepsItsPlaceAndTheNextOneIsAsked) {
    TestClock clock;
    auto limiter = makeLimiter(clock, 2);
    std::atomic<int> wakes{0};
    limiter->setOnRoom([&] { ++wakes; });
    Admitted a = admit(*limiter, "10.0.0.1");
    Admitted b = admit(*limiter, "10.0.0.1");
    a.slot->setStanding(Standing::idle, a.slot->now());
    clock.advance(1ms);
    b.slot->setStanding(Standing::idle, b.slot->now());

    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::waiting);
    ASSERT_EQ(a.connection->asked, 1);
    EXPECT_FALSE(a.answer(Standing::busy)) << "its next request waits unread";
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(limiter->size(), 2u);

    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::waiting);
    EXPECT_EQ(b.connection->asked, 1);
    // A request began meanwhile and is still arriving: incomplete, but fresh.
    clock.advance(1ms);
    EXPECT_FALSE(b.answer(Standing::incomplete, b.slot->now()));
    EXPECT_EQ(wakes, 2);

    Admitted none = admit(*limiter, "10.0.0.2");
    EXPECT_EQ(none.outcome, Outcome::waiting);
    EXPECT_EQ(none.retryAfter, 1s) << "when b's request passes the grace";
    EXPECT_EQ(a.connection->asked, 1) << "a counts as busy until it reports again";

    // a answered its request and is idle again: asked, and this time it goes.
    a.slot->setStanding(Standing::idle, a.slot->now());
    EXPECT_EQ(wakes, 3);
    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::waiting);
    EXPECT_EQ(a.connection->asked, 2);
    EXPECT_TRUE(a.leaveIdle());
    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::admitted);
}

// A newcomer that has sent nothing for a while counts from its handshake, the silence included.
TEST(ConnectionLimiter, aSilentNewcomerCountsFromItsHandshake) {
    struct Case {
        const char* what;
        Standing existing;
        Milliseconds existingAge;  // how long the one admitted connection has stood so
        Milliseconds silentFor;    // the newcomer's silence
        Outcome outcome;
        bool existingAsked;
    };
    const Case cases[] = {
        {"both within the grace", Standing::incomplete, 500ms, 800ms, Outcome::waiting, false},
        {"only the newcomer past it", Standing::incomplete, 900ms, 1'200ms, Outcome::refused, false},
        {"both past it", Standing::incomplete, 1'500ms, 1'100ms, Outcome::refused, false},
        {"the newcomer silent past it, the other idle", Standing::idle, 0ms, 1'100ms, Outcome::refused,
         false},
        {"the newcomer sent something", Standing::incomplete, 1'500ms, 0ms, Outcome::waiting, true},
        {"the newcomer silent within it, the other idle", Standing::idle, 0ms, 900ms, Outcome::waiting, true},
    };
    for (const auto& c : cases) {
        TestClock clock;
        auto limiter = makeLimiter(clock, 1);
        Admitted existing = admit(*limiter, "10.0.0.1");
        if (c.existing == Standing::idle) existing.slot->setStanding(Standing::idle, existing.slot->now());
        clock.advance(c.existingAge);
        Admitted newcomer = admit(*limiter, "10.0.0.2", c.silentFor);
        EXPECT_EQ(newcomer.outcome, c.outcome) << c.what;
        EXPECT_EQ(existing.connection->asked, c.existingAsked ? 1 : 0) << c.what;
        EXPECT_EQ(limiter->size(), 1u) << c.what;
    }

    // Held while everything is busy, a silent newcomer is looked at again when it passes the grace.
    TestClock clock;
    auto limiter = makeLimiter(clock, 1);
    Admitted busy = admit(*limiter, "10.0.0.1");
    busy.slot->setStanding(Standing::busy);
    Admitted silent = admit(*limiter, "10.0.0.2", 300ms);
    EXPECT_EQ(silent.outcome, Outcome::waiting);
    EXPECT_EQ(silent.retryAfter, 700ms);
    Admitted talking = admit(*limiter, "10.0.0.2");
    EXPECT_EQ(talking.outcome, Outcome::waiting);
    EXPECT_FALSE(talking.retryAfter);

    // With room, a silent newcomer gets in, but as old as its silence: the next one asks it first.
    TestClock roomy;
    limiter = makeLimiter(roomy, 2);
    Admitted fresh = admit(*limiter, "10.0.0.1");
    Admitted quiet = admit(*limiter, "10.0.0.2", 5s);
    ASSERT_EQ(quiet.outcome, Outcome::admitted);
    EXPECT_EQ(quiet.slot->admittedAt(), quiet.slot->now() - 5s);
    EXPECT_EQ(admit(*limiter, "10.0.0.3").outcome, Outcome::waiting);
    EXPECT_EQ(quiet.connection->asked, 1);
    EXPECT_EQ(fresh.connection->asked, 0);
}

TEST(ConnectionLimiter, aPeerAtItsCapAsksOnlyItsOwnAndIsRefusedWhenNoneMayGo) {
    TestClock clock;
    auto limiter = makeLimiter(clock, 10, 2);
    Admitted other = admit(*limiter, "10.0.0.9");
    other.slot->setStanding(Standing::idle, other.slot->now());  // idle longest of all
    clock.advance(1ms);
    Admitted first = admit(*limiter, "10.0.0.1");
    clock.advance(1ms);
    Admitted second = admit(*limiter, "10.0.0.1");

    clock.advance(500ms);
    EXPECT_EQ(admit(*limiter, "10.0.0.1").outcome, Outcome::refused) << "its own are fresh and incomplete";
    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::admitted) << "another peer still gets in";

    // Idle goes before incomplete, even a younger idle one.
    clock.advance(600ms);
    second.slot->setStanding(Standing::idle, second.slot->now());
    EXPECT_EQ(admit(*limiter, "10.0.0.1").outcome, Outcome::waiting);
    EXPECT_EQ(second.connection->asked, 1);
    EXPECT_EQ(askedOf({&first, &other}), 0);
    EXPECT_EQ(admit(*limiter, "10.0.0.1").outcome, Outcome::waiting) << "its answer is awaited";
    EXPECT_TRUE(second.leaveIdle());
    Admitted third = admit(*limiter, "10.0.0.1");
    ASSERT_EQ(third.outcome, Outcome::admitted);

    // Now first (incomplete past the grace) is the one.
    EXPECT_EQ(admit(*limiter, "10.0.0.1").outcome, Outcome::waiting);
    EXPECT_EQ(first.connection->asked, 1);
    EXPECT_FALSE(first.answer(Standing::busy));
    third.slot->setStanding(Standing::busy);
    EXPECT_EQ(admit(*limiter, "10.0.0.1").outcome, Outcome::refused);
    EXPECT_EQ(other.connection->asked, 0);
}

// The answer can come by other ways: a connection asked before it started learns so when it attaches,
// and one that closes on its own meanwhile gives its place back as its answer.
TEST(ConnectionLimiter, aConnectionAskedBeforeItStartedIsToldOnAttachAndAClosingOneAnswersByLeaving) {
    TestClock clock;
    auto limiter = makeLimiter(clock, 1, std::nullopt, 0ms);
    std::atomic<int> wakes{0};
    limiter->setOnRoom([&] { ++wakes; });
    auto early = limiter->admit("10.0.0.1").slot;  // not attached yet: its connection has not started
    ASSERT_TRUE(early);
    EXPECT_EQ(limiter->admit("10.0.0.2").outcome, Outcome::waiting);
    auto connection = std::make_shared<FakeConnection>();
    EXPECT_TRUE(early->attach(connection)) << "asked before it could be reached";
    EXPECT_EQ(connection->asked, 0);
    EXPECT_FALSE(early->leave(Standing::busy)) << "a TLS handshake's bytes wait unread";
    EXPECT_EQ(wakes, 1);

    early->setStanding(Standing::incomplete, early->now());
    EXPECT_EQ(limiter->admit("10.0.0.2").outcome, Outcome::waiting);
    EXPECT_EQ(connection->asked, 1);
    early->release();  // it timed out and closed before it answered
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(limiter->size(), 0u);
    early.reset();  // a place given back once stays given back
    EXPECT_EQ(limiter->size(), 0u);
    auto in = limiter->admit("10.0.0.2").slot;
    ASSERT_TRUE(in);
    EXPECT_EQ(limiter->size(), 1u);
}

TEST(ConnectionLimiter, aWaitingListenerIsWokenOnceWhenSomethingChangesThatMayLetTheNewcomerIn) {
    TestClock clock;
    auto limiter = makeLimiter(clock, 1);
    std::atomic<int> wakes{0};
    limiter->setOnRoom([&] { ++wakes; });
    Admitted busy = admit(*limiter, "10.0.0.1");
    busy.slot->setStanding(Standing::idle, busy.slot->now());
    busy.slot->setStanding(Standing::busy);
    EXPECT_EQ(wakes, 0) << "nobody waits yet";

    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::waiting);
    busy.slot->setStanding(Standing::busy);
    EXPECT_EQ(wakes, 0) << "still busy: nothing changed";
    busy.slot->setStanding(Standing::incomplete, busy.slot->now());
    busy.slot->setStanding(Standing::idle, busy.slot->now());
    EXPECT_EQ(wakes, 1);

    busy.slot->setStanding(Standing::busy);
    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::waiting);
    busy.slot.reset();
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(admit(*limiter, "10.0.0.2").outcome, Outcome::admitted);
}

}  // namespace
}  // namespace quorl::http::test
