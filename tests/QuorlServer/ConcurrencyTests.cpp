// The hub's wiring under load: the store's change reports go straight to the broadcasters (as the
// server connects them), while several threads publish, update, push data and subscribe. Run under
// ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <string>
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

// A thread's state as the kernel shows it ('R' running, 'S' asleep, as one waiting for a lock is, ...).
std::optional<char> threadState(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "tid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
    auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) return std::nullopt;
    return line[nameEnd + 2];
}

// Phones that connect while the active widget changes: each is handed the state and subscribed in one
// step, so it sees every switch after the state it was given, and the last one it sees is the widget
// active at the end. The two threads take turns: each round a switch begins while a phone is being handed
// the state, and the phone is subscribed only once the switch is done or its thread sleeps (on the
// store's lock, while the state is being handed). Had the switch slipped between the state and the
// subscription, the phone would miss it.
TEST(Concurrency, aClientSubscribedWhileTheActiveWidgetChangesEndsOnTheActiveWidget) {
    quorl::test::TempDir folder;
    HubStore store(folder.path());
    ControlBroadcaster control;
    store.setOnChange([&](const ControlMessage& message) { control.broadcast(message); });
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(store.publish("w" + std::to_string(i), "<p/>"));
    ASSERT_TRUE(store.setActive(ids[0]));
    auto watcher = std::make_shared<RecordingControlSink>();
    control.subscribeWithState(watcher, store.active().id);

    ASSERT_TRUE(threadState(gettid())) << "no thread states in /proc";
    constexpr int kRounds = 40;
    std::atomic<int> begun = 0;
    std::atomic<int> switching = 0;
    std::atomic<int> switched = 0;
    std::atomic<pid_t> switcherThread = 0;
    std::thread switcher([&] {
        switcherThread = gettid();
        for (int round = 1; round <= kRounds; ++round) {
            begun.wait(round - 1);
            switching = round;
            store.setActive(ids[round % ids.size()]);
            switched = round;
            switched.notify_one();
        }
    });
    std::vector<std::shared_ptr<RecordingControlSink>> phones;
    for (int round = 1; round <= kRounds; ++round) {
        auto phone = phones.emplace_back(std::make_shared<RecordingControlSink>());
        store.withActiveWidgetId([&](const std::optional<std::string>& active) {
            begun = round;
            begun.notify_one();
            // Never waits for the switch alone: while the state is being handed, it cannot be made.
            while (switched < round && !(switching == round && threadState(switcherThread) == 'S'))
                std::this_thread::yield();
            control.subscribeWithState(phone, active);
        });
        switched.wait(round - 1);
    }
    switcher.join();

    // The watcher saw the first widget and every switch; phone N was handed the state after N - 1
    // switches and then saw each later one. A message reads as the widget it shows ("w0", "w1", "w2").
    auto name = [&](const std::string& id) {
        return "w" + std::to_string(std::ranges::find(ids, id) - ids.begin());
    };
    auto widgetsShown = [&](const RecordingControlSink& client) {
        std::vector<std::string> names;
        for (const auto& message : client.messages()) {
            auto* shown = std::get_if<ControlMessage::SetActiveWidget>(&message.value);
            names.push_back(shown ? name(shown->id) : std::string(message.type()));
        }
        return names;
    };
    auto everySwitch = widgetsShown(*watcher);
    ASSERT_EQ(everySwitch.size(), static_cast<std::size_t>(kRounds + 1));
    EXPECT_EQ(everySwitch.back(), name(*store.active().id));
    for (std::size_t phone = 0; phone < phones.size(); ++phone) {
        std::vector<std::string> fromItsState(everySwitch.begin() + static_cast<std::ptrdiff_t>(phone),
                                              everySwitch.end());
        EXPECT_EQ(widgetsShown(*phones[phone]), fromItsState) << "phone " << phone + 1;
    }
}

}  // namespace
