// The periodic feeds: live data reaches the first widget in display order with the exact name; the
// collectors sample on every pass whether or not a widget wants the data.
#include <gtest/gtest.h>

#include "tests/Quorl/Controller/Harness.h"

namespace quorl::app::test {
namespace {

std::string kindOf(const std::optional<kit::DataEnvelope>& envelope) {
    if (!envelope) return "none";
    return *envelope->data.ifObject()->at("kind").ifString();
}

class FeedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        h.resources->missing = {"interactive-widget"};
        h.make();
    }
    HubController& hub() { return *h.controller; }
    std::string publish(const std::string& name) { return hub().store().publish(name, "<p/>"); }
    void startFeeds() { h.startAndListen(); }

    Harness h;
};

TEST_F(FeedTest, statisticsGoToTheFirstWidgetOfEachExactName) {
    auto cpu = publish("CPU");
    auto secondCpu = publish("CPU");
    auto lowerCase = publish("cpu");
    auto trailingSpace = publish("Memory ");
    auto memory = publish("Memory");
    auto system = publish("System");
    startFeeds();

    EXPECT_EQ(kindOf(hub().store().data(cpu)), "cpu");
    EXPECT_EQ(kindOf(hub().store().data(secondCpu)), "none");
    EXPECT_EQ(kindOf(hub().store().data(lowerCase)), "none");
    EXPECT_EQ(kindOf(hub().store().data(trailingSpace)), "none");
    EXPECT_EQ(kindOf(hub().store().data(memory)), "memory");
    EXPECT_EQ(kindOf(hub().store().data(system)), "combo");
    // The combo payload is asked for after that pass's samples.
    EXPECT_EQ(h.stats->calls, (std::vector<std::string>{"cpu", "memory", "combo"}));
    EXPECT_EQ(hub().store().data(cpu)->ts, h.scheduler->now());

    // Moving the second "CPU" first moves the feed.
    hub().store().setOrder({secondCpu, cpu});
    h.scheduler->advance(std::chrono::seconds(1));
    EXPECT_EQ(kindOf(hub().store().data(secondCpu)), "cpu");
}

TEST_F(FeedTest, samplesAdvanceEverySecondWithoutStatisticsWidgetsAndEvenWithTheHubOff) {
    startFeeds();
    hub().setOnline(false);
    h.scheduler->advance(std::chrono::seconds(3));
    EXPECT_EQ(h.stats->calls,
              (std::vector<std::string>{"cpu", "memory", "cpu", "memory", "cpu", "memory", "cpu", "memory"}));
}

TEST_F(FeedTest, usageGoesToTheFirstUsageWidgetOnceAMinute) {
    auto other = publish("Notes");
    auto usage = publish("Claude Code usage");
    auto plain = publish("Claude Code");
    startFeeds();
    EXPECT_EQ(kindOf(hub().store().data(usage)), "usage");
    EXPECT_EQ(kindOf(hub().store().data(plain)), "none");
    EXPECT_EQ(kindOf(hub().store().data(other)), "none");

    h.scheduler->advance(std::chrono::seconds(59));
    EXPECT_EQ(h.usage->collectedAt.size(), 1u);
    h.scheduler->advance(std::chrono::seconds(1));
    EXPECT_EQ(h.usage->collectedAt.size(), 2u);
    EXPECT_EQ(h.usage->collectedAt.back() - h.usage->collectedAt.front(), 60.0);
}

TEST_F(FeedTest, theUsageHistoryAdvancesWithoutAUsageWidget) {
    startFeeds();
    h.scheduler->advance(std::chrono::minutes(2));
    EXPECT_EQ(h.usage->collectedAt.size(), 3u);
}

TEST_F(FeedTest, theLoopsStartOncePerProcess) {
    startFeeds();
    hub().setOnline(false);
    h.scheduler->advance(std::chrono::milliseconds(250));
    hub().setOnline(true);
    h.scheduler->advance(std::chrono::milliseconds(999));
    // Passes at 0 s and 1 s; a second set of loops would have run at 0.25 s as well.
    EXPECT_EQ(h.stats->calls.size(), 4u);
    EXPECT_EQ(h.usage->collectedAt.size(), 1u);
}

}  // namespace
}  // namespace quorl::app::test
