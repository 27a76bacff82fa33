// The hub's wiring under load: the store's change reports go straight to the broadcasters (as the
// server connects them), while several threads publish, update, push data and subscribe. Run under
// ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "QuorlServer/ControlBroadcaster.h"
#include "QuorlServer/DataBroadcaster.h"
#include "QuorlServer/HubStore.h"
#include "tests/QuorlServer/RecordingSinks.h"
#include "tests/support/TempDir.h"

using namespace quorl::server;
using quorl::kit::ControlMessage;
using quorl::kit::JSONValue;
using quorl::server::test::RecordingControlSink;
using quorl::server::test::RecordingDataSink;

namespace {

TEST(Concurrency, changeReportsReachEveryClientInTheOrderTheyHappened) {
    quorl::test::TempDir folder;
    HubStore store(folder.path());
    ControlBroadcaster control;
    DataBroadcaster data;
    store.setOnChange([&](const ControlMessage& message) { control.broadcast(message); });
    store.setOnDataChange(
        [&](const std::string& id, const quorl::kit::DataEnvelope& envelope) { data.publish(id, envelope); });
    auto watcher1 = std::make_shared<RecordingControlSink>();
    auto watcher2 = std::make_shared<RecordingControlSink>();
    control.subscribe(watcher1);
    control.subscribe(watcher2);
    std::vector<std::shared_ptr<RecordingDataSink>> streams;
    for (int feed = 0; feed < 2; ++feed) {
        streams.push_back(std::make_shared<RecordingDataSink>());
        data.subscribe("feed" + std::to_string(feed), streams.back());
    }

    constexpr int kRounds = 16;
    std::vector<std::thread> threads;
    for (int publisher = 0; publisher < 2; ++publisher) {
        threads.emplace_back([&, publisher] {
            for (int i = 0; i < kRounds; ++i) {
                std::string id = store.publish("w" + std::to_string(publisher), "<p/>");
                store.update(id, "<p>" + std::to_string(i) + "</p>");
                if (i % 8 == 7) store.deleteWidget(id);
            }
        });
    }
    for (int feed = 0; feed < 2; ++feed) {
        threads.emplace_back([&, feed] {
            for (int i = 1; i <= kRounds; ++i) store.pushData("feed" + std::to_string(feed), JSONValue(i), i);
        });
    }
    std::atomic<int> churned = 0;
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto sink = std::make_shared<RecordingControlSink>();
            auto id = control.subscribe(sink);
            control.setOpenWidgetId("w");
            control.unsubscribe(id);
            auto stream = std::make_shared<RecordingDataSink>();
            data.unsubscribe(data.subscribe("feed0", stream));
            if (sink->finished() && stream->finished()) ++churned;
        }
    });
    for (auto& thread : threads) thread.join();

    // One total order for every client; each report matches one step of activeVersion (no widget was
    // deleted while it was the last one), and the last report names the widget that is active now.
    auto seen = watcher1->messages();
    EXPECT_EQ(watcher2->messages(), seen);
    EXPECT_EQ(static_cast<std::int64_t>(seen.size()), store.active().version);
    ASSERT_FALSE(seen.empty());
    auto active = store.active().id;
    ASSERT_TRUE(active);
    EXPECT_TRUE(seen.back() == ControlMessage::setActiveWidget(*active) ||
                seen.back() == ControlMessage::reload(*active));
    EXPECT_EQ(churned, kRounds);

    for (int feed = 0; feed < 2; ++feed) {
        auto envelopes = streams[feed]->messages();
        ASSERT_EQ(envelopes.size(), static_cast<std::size_t>(kRounds));
        for (int i = 0; i < kRounds; ++i) EXPECT_EQ(envelopes[i].ts, i + 1);
    }
    // Live data reaches data.json on the store's writer thread; wait for it before reading the file.
    store.flushData();
    HubStore reopened(folder.path());
    EXPECT_EQ(reopened.list(), store.list());
    EXPECT_EQ(reopened.data("feed1"), store.data("feed1"));
}

// Phones that connect while the active widget keeps changing: each is given the state and subscribed in
// one step, so the last setActiveWidget each one sees is the widget that ends up active.
TEST(Concurrency, aClientSubscribedWhileTheActiveWidgetChangesEndsOnTheActiveWidget) {
    quorl::test::TempDir folder;
    HubStore store(folder.path());
    ControlBroadcaster control;
    store.setOnChange([&](const ControlMessage& message) { control.broadcast(message); });
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(store.publish("w" + std::to_string(i), "<p/>"));

    std::atomic<bool> connecting{true};
    std::thread switcher([&] {
        for (int i = 0; connecting; ++i) store.setActive(ids[i % ids.size()]);
    });
    std::vector<std::shared_ptr<RecordingControlSink>> phones;
    for (int i = 0; i < 200; ++i) {
        phones.push_back(std::make_shared<RecordingControlSink>());
        store.withActiveWidgetId([&](const std::optional<std::string>& active) {
            control.subscribeWithState(phones.back(), active);
        });
    }
    connecting = false;
    switcher.join();

    const auto finalActive = ControlMessage::setActiveWidget(*store.active().id);
    for (const auto& phone : phones) {
        auto messages = phone->messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), finalActive);
    }
}

}  // namespace
