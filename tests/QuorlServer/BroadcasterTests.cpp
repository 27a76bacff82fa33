/*
 * Tests the two broadcasters through recording sinks that keep every message pushed to them and
 * whether they were finished. ControlBroadcaster hands out client ids from a counter and delivers
 * broadcasts in order to the clients subscribed at that moment. It remembers appearance,
 * capabilities and the open widget. subscribeWithState replays that remembered state before any
 * later broadcast. DataBroadcaster routes each publish only to the streams subscribed under the
 * widget id passed to publish. In both broadcasters, unsubscribing finishes the sink and ignores
 * ids it does not know.
 */
#include <gtest/gtest.h>

#include "QuorlServer/ControlBroadcaster.h"
#include "QuorlServer/DataBroadcaster.h"
#include "tests/QuorlServer/RecordingSinks.h"

using namespace quorl::server;
using quorl::kit::ControlMessage;
using quorl::kit::DataEnvelope;
using quorl::kit::JSONValue;
using quorl::server::test::RecordingControlSink;
using quorl::server::test::RecordingDataSink;

namespace {

// Ids only grow: after 0, 1 and 2, dropping 2 still makes the next one 3, while the live count is
// back to 3.
TEST(ControlBroadcaster, clientIdsCountUpAndAreNeverReused) {
    ControlBroadcaster broadcaster;
    std::vector<ControlBroadcaster::ClientId> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(broadcaster.subscribe(std::make_shared<RecordingControlSink>()));
    EXPECT_EQ(ids, (std::vector<ControlBroadcaster::ClientId>{0, 1, 2}));
    broadcaster.unsubscribe(2);
    EXPECT_EQ(broadcaster.subscribe(std::make_shared<RecordingControlSink>()), 3);
    EXPECT_EQ(broadcaster.clientCount(), 3u);
}

TEST(ControlBroadcaster, everyClientGetsTheMessagesSentWhileSubscribedInOrder) {
    ControlBroadcaster broadcaster;
    auto early = std::make_shared<RecordingControlSink>();
    auto late = std::make_shared<RecordingControlSink>();
    broadcaster.broadcast(ControlMessage::ping());  // no clients: goes nowhere
    broadcaster.subscribe(early);
    broadcaster.broadcast(ControlMessage::setActiveWidget("a"));
    broadcaster.subscribe(late);
    broadcaster.broadcast(ControlMessage::reload("b"));
    broadcaster.broadcast(ControlMessage::offline());

    // Each sink gets only the broadcasts made after it joined. The opening ping reaches nobody,
    // and late misses setActiveWidget("a").
    EXPECT_EQ(early->messages(), (std::vector{ControlMessage::setActiveWidget("a"),
                                              ControlMessage::reload("b"), ControlMessage::offline()}));
    EXPECT_EQ(late->messages(), (std::vector{ControlMessage::reload("b"), ControlMessage::offline()}));
}

TEST(ControlBroadcaster, aClientSubscribedWithTheStateGetsItFirstThenEveryBroadcast) {
    ControlBroadcaster broadcaster;
    broadcaster.setCapability("notifications", "granted");
    broadcaster.setAppearance(false);
    auto withWidget = std::make_shared<RecordingControlSink>();
    auto withoutWidget = std::make_shared<RecordingControlSink>();
    // The snapshot goes out first: setActiveWidget only when an id is given, then the appearance,
    // then each capability.
    broadcaster.subscribeWithState(withWidget, std::string("w1"));
    broadcaster.subscribeWithState(withoutWidget, std::nullopt);
    broadcaster.broadcast(ControlMessage::reload("w1"));

    const auto state = std::vector{ControlMessage::appearance(false),
                                   ControlMessage::capability("notifications", "granted"),
                                   ControlMessage::reload("w1")};
    auto expected = state;
    // Only the client given "w1" gets setActiveWidget in front. Both then share the same
    // appearance, capability and reload sequence.
    expected.insert(expected.begin(), ControlMessage::setActiveWidget("w1"));
    EXPECT_EQ(withWidget->messages(), expected);
    EXPECT_EQ(withoutWidget->messages(), state);
    EXPECT_EQ(broadcaster.clientCount(), 2u);
}

TEST(ControlBroadcaster, unsubscribeFinishesTheSinkAndStopsDelivery) {
    ControlBroadcaster broadcaster;
    auto sink = std::make_shared<RecordingControlSink>();
    auto id = broadcaster.subscribe(sink);
    broadcaster.broadcast(ControlMessage::ping());
    broadcaster.unsubscribe(id);
    broadcaster.broadcast(ControlMessage::offline());
    // Finishing happens on unsubscribe, and the later offline broadcast is not pushed to the
    // finished sink.
    EXPECT_TRUE(sink->finished());
    EXPECT_FALSE(sink->pushedAfterFinish());
    EXPECT_EQ(sink->messages(), std::vector{ControlMessage::ping()});
    broadcaster.unsubscribe(id);  // unknown by now: nothing happens
    EXPECT_EQ(broadcaster.clientCount(), 0u);
}

TEST(ControlBroadcaster, appearanceAndCapabilitiesAreRememberedAndSent) {
    ControlBroadcaster broadcaster;
    // The appearance starts out not dark. A value set with no clients is still remembered.
    EXPECT_FALSE(broadcaster.currentAppearanceDark());
    broadcaster.setAppearance(true);  // no clients yet
    broadcaster.setCapability("notifications", "notDetermined");
    EXPECT_EQ(broadcaster.currentAppearanceDark(), true);

    auto sink = std::make_shared<RecordingControlSink>();
    // A plain subscribe sends no snapshot, so this sink never sees appearance(true) or the
    // notDetermined capability set before it joined.
    broadcaster.subscribe(sink);
    broadcaster.setAppearance(false);
    broadcaster.setCapability("notifications", "granted");
    broadcaster.setCapability("camera", "denied");
    broadcaster.broadcast(ControlMessage::ping());  // leaves the remembered state alone

    EXPECT_EQ(broadcaster.currentAppearanceDark(), false);
    // Capabilities are kept by name, so "granted" replaces "notDetermined". The map sorts camera
    // first, while the messages follow call order.
    EXPECT_EQ(broadcaster.currentCapabilities(),
              (std::map<std::string, std::string>{{"camera", "denied"}, {"notifications", "granted"}}));
    EXPECT_EQ(sink->messages(),
              (std::vector{ControlMessage::appearance(false),
                           ControlMessage::capability("notifications", "granted"),
                           ControlMessage::capability("camera", "denied"), ControlMessage::ping()}));
}

TEST(ControlBroadcaster, openWidgetIsForgottenWhenTheLastClientLeaves) {
    ControlBroadcaster broadcaster;
    auto first = broadcaster.subscribe(std::make_shared<RecordingControlSink>());
    auto second = broadcaster.subscribe(std::make_shared<RecordingControlSink>());
    broadcaster.setOpenWidgetId("w");
    // The open widget id stays while any client remains, and is dropped when the last one leaves.
    broadcaster.unsubscribe(first);
    EXPECT_EQ(broadcaster.clientCount(), 1u);
    EXPECT_EQ(broadcaster.currentOpenWidgetId(), "w");
    broadcaster.unsubscribe(second);
    EXPECT_FALSE(broadcaster.currentOpenWidgetId());

    broadcaster.setOpenWidgetId("again");  // set with no client at all
    // With no client connected, no open widget id is reported, even after an unsubscribe of an
    // unknown id.
    broadcaster.unsubscribe(99);
    EXPECT_FALSE(broadcaster.currentOpenWidgetId());
    broadcaster.setOpenWidgetId("x");
    // nullopt clears the id directly while nothing else changes.
    broadcaster.setOpenWidgetId(std::nullopt);
    EXPECT_FALSE(broadcaster.currentOpenWidgetId());
}

TEST(DataBroadcaster, publishReachesOnlyTheStreamsOfThatWidget) {
    DataBroadcaster broadcaster;
    auto a1 = std::make_shared<RecordingDataSink>();
    auto a2 = std::make_shared<RecordingDataSink>();
    auto b = std::make_shared<RecordingDataSink>();
    // Ids come from one counter across all widgets: 0 and 1 under "A", then 2 under "B".
    EXPECT_EQ(broadcaster.subscribe("A", a1), 0);
    EXPECT_EQ(broadcaster.subscribe("A", a2), 1);
    EXPECT_EQ(broadcaster.subscribe("B", b), 2);
    DataEnvelope first{"A", JSONValue(1), 1};
    DataEnvelope second{"A", JSONValue(2), 2};
    // Selection follows the argument, not the envelope's own widget id.
    DataEnvelope mislabelled{"A", JSONValue(3), 3};

    broadcaster.publish("A", first);
    broadcaster.publish("A", second);
    broadcaster.publish("B", mislabelled);
    // No stream is subscribed under "C", so this publish reaches no sink.
    broadcaster.publish("C", first);

    // Both "A" streams get both envelopes in publish order. The one published under "B" does not
    // reach them.
    EXPECT_EQ(a1->messages(), (std::vector{first, second}));
    EXPECT_EQ(a2->messages(), (std::vector{first, second}));
    EXPECT_EQ(b->messages(), std::vector{mislabelled});
}

TEST(DataBroadcaster, unsubscribeFinishesTheStreamAndIdsAreNotReused) {
    DataBroadcaster broadcaster;
    auto sink = std::make_shared<RecordingDataSink>();
    auto id = broadcaster.subscribe("A", sink);
    broadcaster.publish("A", {"A", JSONValue(1), 1});
    broadcaster.unsubscribe(id);
    broadcaster.publish("A", {"A", JSONValue(2), 2});
    EXPECT_TRUE(sink->finished());
    EXPECT_EQ(sink->messages().size(), 1u);
    EXPECT_FALSE(sink->pushedAfterFinish());
    // Repeating the unsubscribe and using the never-issued id 42 change nothing.
    broadcaster.unsubscribe(id);
    broadcaster.unsubscribe(42);
    EXPECT_EQ(broadcaster.clientCount(), 0u);
    // The counter moves on to 1 even when the same sink object subscribes again.
    EXPECT_EQ(broadcaster.subscribe("A", sink), 1);
}

}  // namespace
