// The three hub clients against the real hub (hub-fixture) over loopback: the admin API with the write
// token, pairing, the device API with a pinned certificate, the control channel and the event stream.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <thread>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlKit/Net/ControlChannelClient.h"
#include "QuorlKit/Net/DataStreamClient.h"
#include "QuorlKit/Net/QuorlClient.h"
#include "tests/QuorlKit/Net/Integration/Collected.h"
#include "tests/QuorlKit/Net/Integration/JsonPrinting.h"
#include "tests/support/HubFixture.h"
#include "tests/support/TempDir.h"

using namespace quorl::kit;
using quorl::test::Collected;
using quorl::test::HubFixture;
using quorl::test::TempDir;
using Reason = QuorlClientError::Transport::Reason;

namespace {

// Device id used by pairPhone by default and by the control channel, which checks that this device
// has paired.
constexpr const char* kDeviceId = "phone-1";

template <class T>
std::string outcome(const Result<T, QuorlClientError>& result) {
    return result ? "ok" : result.error().description();
}

std::string base64(std::string_view bytes) {
    // EVP_EncodeBlock writes 4 characters for every 3 input bytes, rounded up, plus a terminating
    // NUL. For 10 bytes that is 16 characters in a 17-byte buffer, and the resize then drops the
    // NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string upper(std::string text) {
    // The cast to unsigned char keeps bytes above 0x7F out of the negative range that std::toupper
    // does not accept.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Builds depth levels of arrays, one inside the next: depth 3 gives [[[]]], and depth 1 or less
// gives [].
JSONValue nestedArrays(int depth) {
    JSONValue value = JSONValue::Array{};
    for (int level = 1; level < depth; ++level) value = JSONValue::Array{value};
    return value;
}

class HubClients : public ::testing::Test {
  protected:
    // Admin client: no pin, authorised with the hub's write token.
    QuorlClient admin() const { return QuorlClient(hub.adminURL(), std::nullopt, hub.writeToken()); }
    QuorlClient device(std::optional<std::string> session) const {
        // Device client pinned to the hub's certificate fingerprint, with a session token, or none
        // when pairing.
        return QuorlClient(hub.deviceURL(), hub.fingerprint(), std::move(session));
    }

    // Pairs a phone with a fresh pairing token; the session token.
    std::string pairPhone(const std::string& deviceId = kDeviceId) {
        auto paired = device(std::nullopt).pair({hub.pairingToken(), deviceId, "Test Phone"});
        // Throws so that a failed pairing stops the test with the hub's reason, instead of a later
        // step failing on an empty token.
        if (!paired) throw std::runtime_error("pairing failed: " + paired.error().description());
        return paired->sessionToken;
    }

    std::string publish(const std::string& name, const std::string& html) {
        // Publishes with no refresh interval and no icon, and returns the id the hub assigned.
        auto published = admin().publishWidget({name, html, std::nullopt, std::nullopt});
        if (!published) throw std::runtime_error("publish failed: " + published.error().description());
        return published->id;
    }

    // Declared before hub, so the directory exists before the hub starts in it and is removed only
    // after the hub is destroyed.
    TempDir dir;
    HubFixture hub{dir.path(), {"--mac-name", "Test Hub"}};
};

}  // namespace

TEST_F(HubClients, everyAdminOperationReachesItsRoute) {
    const QuorlClient client = admin();
    std::string id;
    const std::string png("\x89PNG\r\n\x1a\n-icon-bytes", 19);
    struct Step {
        const char* name;
        std::function<std::string()> run;
        std::string expected;
    };
    // The steps run in order and share id: publishWidget sets it, and every later step uses it, so
    // a failed publish makes the later steps fail as well.
    const std::vector<Step> steps = {
        {"publishWidget",
         [&] {
             auto published =
                 client.publishWidget({"Clock", "<p>v1</p>", 1000, WidgetIcon{WidgetIcon::Kind::emoji, "x"}});
             if (published) id = published->id;
             return outcome(published);
         },
         "ok"},
        {"listWidgets",
         [&] {
             auto list = client.listWidgets();
             if (!list) return outcome(list);
             // Besides the widget's fields, the only widget published is expected to be the active
             // one already.
             return list->widgets.size() == 1 && list->widgets[0].id == id &&
                            list->widgets[0].name == "Clock" && list->widgets[0].refreshMs == 1000 &&
                            list->activeWidgetId == id
                        ? std::string("ok")
                        : "unexpected list";
         },
         "ok"},
        {"updateWidget",
         [&] {
             return outcome(client.updateWidget({id, "<p>v2</p>", std::nullopt}));
         },
         "ok"},
        {"listVersions",
         [&] {
             auto versions = client.listVersions(id);
             // The update added a second version to the one created by publishing.
             return versions ? std::to_string(versions->versions.size()) + " versions" : outcome(versions);
         },
         "2 versions"},
        {"revertWidgetAdmin",
         [&] {
             return outcome(client.revertWidgetAdmin({id, 1}));
         },
         "ok"},
        {"setWidgetIcon",
         [&] {
             return outcome(client.setWidgetIcon({id, {WidgetIcon::Kind::png, base64(png)}}));
         },
         "ok"},
        {"setActiveWidget", [&] { return outcome(client.setActiveWidget(id)); }, "ok"},
        {"pushDataAdmin",
         [&] {
             return outcome(client.pushDataAdmin(id, JSONValue::Object{{"temp", 21}}));
         },
         "ok"},
        {"dataEndpoint",
         [&] {
             auto endpoint = client.dataEndpoint(id);
             if (!endpoint) return outcome(endpoint);
             // The endpoint is expected at the device URL for this widget, with the write token to
             // push data.
             return endpoint->url == hub.deviceURL() + "/api/data/" + id &&
                            endpoint->token == hub.writeToken()
                        ? std::string("ok")
                        : endpoint->url;
         },
         "ok"},
        {"pairStatus",
         [&] {
             auto status = client.pairStatus();
             // No device has paired yet in this test.
             return status ? (status->paired ? "paired" : "not paired") : outcome(status);
         },
         "not paired"},
        {"registerAction (no such route)",
         [&] {
             return outcome(client.registerAction({id, "a1", "true", std::nullopt, std::nullopt}));
         },
         "http(status: 404)"},
        {"deleteWidget", [&] { return outcome(client.deleteWidget(id)); }, "ok"},
    };
    // The step name is printed beside any mismatch.
    for (const Step& step : steps) EXPECT_EQ(step.run(), step.expected) << step.name;

    // What the steps did, read back through the device API.
    auto list = client.listWidgets();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->widgets.empty());
}

TEST_F(HubClients, pairingThenEveryDeviceOperationWithTheSessionToken) {
    // Non-ASCII UTF-8 bytes, so widgetHTML must return the bytes unchanged.
    const std::string html = "<p>caf\xc3\xa9 \xe2\x98\x95</p>";
    const std::string id = publish("Cafe", html);
    // The length is given explicitly because the bytes contain a NUL, where a plain C-string
    // constructor would stop.
    const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
    // Setup before pairing: the icon, the stored data, and a second version followed by a revert
    // to version 1, which is why widgetVersions expects two versions.
    ASSERT_TRUE(admin().setWidgetIcon({id, {WidgetIcon::Kind::png, base64(png)}}));
    ASSERT_TRUE(admin().pushDataAdmin(id, JSONValue::Object{{"level", 3}}));
    ASSERT_TRUE(admin().updateWidget({id, "<p>v2</p>", std::nullopt}));
    ASSERT_TRUE(admin().revertWidgetAdmin({id, 1}));

    const QuorlClient phone = device(pairPhone());
    struct Step {
        const char* name;
        std::function<std::string()> run;
        std::string expected;
    };
    const std::vector<Step> steps = {
        {"widgetList",
         [&] {
             auto list = phone.widgetList();
             return list ? std::to_string(list->widgets.size()) + " widget" : outcome(list);
         },
         "1 widget"},
        {"widgetHTML", [&] { return phone.widgetHTML(id).value() == html ? "ok" : "other HTML"; }, "ok"},
        {"widgetIcon", [&] { return phone.widgetIcon(id).value() == png ? "ok" : "other bytes"; }, "ok"},
        {"data",
         [&] {
             auto envelope = phone.data(id);
             if (!envelope) return outcome(envelope);
             return envelope->widgetId == id && envelope->data == JSONValue(JSONValue::Object{{"level", 3}})
                        ? std::string("ok")
                        : "other data";
         },
         "ok"},
        {"activeWidget",
         [&] {
             auto active = phone.activeWidget();
             // The active widget's id, or "none" when the hub reports no active widget.
             return active ? active->id.value_or("none") : outcome(active);
         },
         id},
        {"invokeAction (no such route)", [&] { return outcome(phone.invokeAction(id, "a1", nullptr)); },
         "http(status: 404)"},
        {"requestCapability", [&] { return outcome(phone.requestCapability("notifications")); }, "ok"},
        {"sendPulse",
         [&] {
             return outcome(phone.sendPulse(JSONValue::Object{{"beat", 1}}));
         },
         "ok"},
        {"setActiveFromPhone", [&] { return outcome(phone.setActiveFromPhone(id)); }, "ok"},
        {"reportForeground", [&] { return outcome(phone.reportForeground(id)); }, "ok"},
        {"reportForeground without an id", [&] { return outcome(phone.reportForeground(std::nullopt)); },
         "ok"},
        {"widgetVersions",
         [&] {
             auto versions = phone.widgetVersions(id);
             return versions ? std::to_string(versions->versions.size()) + " versions" : outcome(versions);
         },
         "2 versions"},
        {"revertWidget", [&] { return outcome(phone.revertWidget(id, 2)); }, "ok"},
        {"revertWidget to a version that never was", [&] { return outcome(phone.revertWidget(id, 9)); },
         "http(status: 404)"},
        {"setWidgetOrder", [&] { return outcome(phone.setWidgetOrder({id})); }, "ok"},
        {"pushData with the write token", [&] { return outcome(phone.pushData(id, 42, hub.writeToken())); },
         "ok"},
        {"data after pushData",
         [&] { return phone.data(id).value().data == JSONValue(42) ? "ok" : "old data"; }, "ok"},
        {"pushData with the session token",
         [&] { return outcome(phone.pushData(id, 43, "not-the-write-token")); }, "http(status: 401)"},
        {"deleteWidgetLAN", [&] { return outcome(phone.deleteWidgetLAN(id)); }, "ok"},
        {"widgetHTML of the deleted widget", [&] { return outcome(phone.widgetHTML(id)); },
         "http(status: 404)"},
        {"unpairFromMac", [&] { return outcome(phone.unpairFromMac()); }, "ok"},
        {"widgetList after unpairing", [&] { return outcome(phone.widgetList()); }, "http(status: 401)"},
    };
    for (const Step& step : steps) EXPECT_EQ(step.run(), step.expected) << step.name;
}

TEST_F(HubClients, pinnedTLSAcceptsOnlyTheHubsCertificateAndAWrongPinSendsNothing) {
    // An uppercase fingerprint still matches, so pins are compared without regard to case.
    auto upperPinned = QuorlClient(hub.deviceURL(), upper(hub.fingerprint()), std::nullopt)
                           .pair({hub.pairingToken(), "phone-upper", "Upper"});
    EXPECT_EQ(outcome(upperPinned), "ok");

    // A request refused in the handshake never reaches the hub: the single-use pairing token is still
    // good afterwards, and data posted with the write token was not stored.
    const std::string token = hub.pairingToken();
    const std::string otherPin = QuorlCrypto::certFingerprint("another certificate");
    // Three pins are each refused in the handshake: a fingerprint of arbitrary bytes, an empty
    // string, and no pin at all.
    for (const std::optional<std::string>& pin :
         {std::optional<std::string>(otherPin), std::optional<std::string>(""),
          std::optional<std::string>()}) {
        QuorlClient client(hub.deviceURL(), pin, std::nullopt);
        auto paired = client.pair({token, kDeviceId, "Phone"});
        ASSERT_FALSE(paired);
        EXPECT_TRUE(paired.error().isTransport(Reason::tlsFailed)) << paired.error().description();
        auto pushed = client.pushData("pin-probe", 1, hub.writeToken());
        EXPECT_TRUE(pushed.error().isTransport(Reason::tlsFailed)) << pushed.error().description();
    }
    // The same pairing token still succeeds after the refused attempts.
    auto paired = device(std::nullopt).pair({token, kDeviceId, "Phone"});
    ASSERT_EQ(outcome(paired), "ok");
    EXPECT_EQ(paired->macName, "Test Hub");
    // Nothing was stored for "pin-probe", so the refused pushData never reached the hub.
    EXPECT_EQ(outcome(device(paired->sessionToken).data("pin-probe")), "http(status: 404)");
}

TEST_F(HubClients, hubRefusalsAndUndecodableAnswersMapToTheirErrors) {
    const std::string id = publish("One", "<p>1</p>");
    EXPECT_EQ(outcome(QuorlClient(hub.adminURL(), std::nullopt, "wrong-token").listWidgets()),
              "http(status: 401)");
    EXPECT_EQ(outcome(QuorlClient(hub.adminURL(), std::nullopt, std::string()).listWidgets()),
              "http(status: 401)");
    EXPECT_EQ(outcome(admin().updateWidget({"no-such-widget", "<p>", std::nullopt})), "http(status: 404)");
    // HTML one byte over 512 KiB is refused with 413.
    EXPECT_EQ(
        outcome(admin().publishWidget({"Big", std::string(512 * 1024 + 1, 'x'), std::nullopt, std::nullopt})),
        "http(status: 413)");
    // Together with "One", this makes nine widgets, so the tenth publish is refused with 409.
    for (int count = 2; count <= 9; ++count) publish("W" + std::to_string(count), "<p>");
    EXPECT_EQ(outcome(admin().publishWidget({"Tenth", "<p>", std::nullopt, std::nullopt})),
              "http(status: 409)");
    // An id that tries to leave its path segment finds no widget instead of another route.
    EXPECT_EQ(outcome(device(pairPhone()).widgetHTML("../widgets")), "http(status: 404)");

    // The hub stores and serves data nested as deep as its parser allows; inside the envelope that is
    // one level more than the client's parser accepts, so the 200 answer does not decode.
    ASSERT_EQ(outcome(admin().pushDataAdmin(id, nestedArrays(kMaxJsonDepth))), "ok");
    // A second pairing, with its own device id, gives a fresh session.
    auto deep = device(pairPhone("phone-2")).data(id);
    ASSERT_FALSE(deep);
    // The error must be a decoding failure, not a transport or HTTP error.
    const auto* decoding = std::get_if<QuorlClientError::Decoding>(&deep.error().value);
    ASSERT_NE(decoding, nullptr) << deep.error().description();
    EXPECT_NE(decoding->text.find("dataCorrupted"), std::string::npos) << decoding->text;
}

TEST_F(HubClients, theControlChannelIsAcceptedWithTheSessionAndDeliversBroadcasts) {
    const std::string id = publish("Lamp", "<p>lamp</p>");
    // Set before the channel opens, so the appearance is part of the state sent on connect.
    hub.command("appearance dark");
    const std::string session = pairPhone();

    Collected<ControlMessage> inbox;
    CancelToken cancel;
    std::optional<Result<Empty, QuorlClientError>> result;
    ControlChannelClient control(hub.deviceURL(), hub.fingerprint(), session, kDeviceId);
    // The control URL is derived from the device URL: wss on the hub's port, with path /control.
    EXPECT_EQ(control.url(), "wss://127.0.0.1:" + std::to_string(hub.port()) + "/control");
    std::thread listener([&] { result = control.connectAndListen(std::ref(inbox), &cancel); });

    // The hub's current state arrives first; then what is broadcast once it is subscribed.
    ASSERT_TRUE(inbox.waitFor(2));
    ASSERT_TRUE(hub.waitForConnectedCount(1));
    hub.command("capability notifications granted");
    ASSERT_TRUE(inbox.waitFor(3));
    // The data push adds no message, since only the setActiveWidget broadcast brings the count to
    // 4.
    ASSERT_TRUE(admin().pushDataAdmin(id, 1));  // data is not a control message
    ASSERT_TRUE(admin().setActiveWidget(id));
    ASSERT_TRUE(inbox.waitFor(4));
    EXPECT_EQ(hub.command("connected-count")["connectedCount"], 1);
    // Unlike DataStreamClient, the control channel returns ok when it is cancelled.
    cancel.cancel();
    listener.join();

    ASSERT_TRUE(result);
    EXPECT_EQ(outcome(*result), "ok");
    EXPECT_EQ(inbox.values(), (std::vector<ControlMessage>{
                                  ControlMessage::setActiveWidget(id),
                                  ControlMessage::appearance(true),
                                  ControlMessage::capability("notifications", "granted"),
                                  ControlMessage::setActiveWidget(id),
                              }));
}

TEST_F(HubClients, theControlChannelIsRefusedForAnUnknownSessionOrDevice) {
    const std::string session = pairPhone();
    // Any delivery at all fails the test, because a refused channel must not call back.
    auto ignore = [](const ControlMessage&) { ADD_FAILURE() << "a refused channel delivered a message"; };
    struct Case {
        const char* name;
        std::string session;
        std::string deviceId;
    };
    const Case cases[] = {{"another session token", "not-a-session", kDeviceId},
                          {"a device that never paired", session, "phone-unknown"}};
    for (const Case& c : cases) {
        ControlChannelClient control(hub.deviceURL(), hub.fingerprint(), c.session, c.deviceId);
        EXPECT_EQ(outcome(control.connectAndListen(ignore)), "http(status: 401)") << c.name;
    }
    // Neither refused attempt left a connection counted by the hub.
    EXPECT_EQ(hub.command("connected-count")["connectedCount"], 0);
}

TEST_F(HubClients, theDataStreamCarriesStoredAndPushedEnvelopesAndEndsCleanlyWhenTheHubStops) {
    const std::string id = publish("Meter", "<p>meter</p>");
    ASSERT_TRUE(admin().pushDataAdmin(id, JSONValue::Object{{"v", 1}}));
    const std::string session = pairPhone();

    EXPECT_EQ(outcome(DataStreamClient(hub.deviceURL(), hub.fingerprint(), "not-a-session")
                          .stream(id, [](const JSONValue&) { ADD_FAILURE(); })),
              "http(status: 401)");

    Collected<JSONValue> received;
    std::optional<Result<Empty, QuorlClientError>> result;
    DataStreamClient stream(hub.deviceURL(), hub.fingerprint(), session);
    // Read on another thread, since stream() blocks until the hub ends the stream.
    std::thread reader([&] { result = stream.stream(id, std::ref(received)); });
    ASSERT_TRUE(received.waitFor(1));  // the stored data comes first, so the stream is subscribed
    // Too deep for the client's parser, so this envelope is skipped and the stream goes on.
    ASSERT_TRUE(admin().pushDataAdmin(id, nestedArrays(kMaxJsonDepth)));  // an envelope too deep: skipped
    // Data for another widget is not delivered on this widget's stream.
    ASSERT_TRUE(admin().pushDataAdmin("another-widget", 99));
    // The newline inside the JSON string still arrives as one value; it does not split the event
    // line.
    ASSERT_TRUE(device(session).pushData(id, "line\nbreak", hub.writeToken()));
    ASSERT_TRUE(received.waitFor(2));
    // The hub exits with status 0, and stopping it ends the stream with ok, not a transport error.
    EXPECT_EQ(hub.stop(), 0);
    reader.join();

    ASSERT_TRUE(result);
    EXPECT_EQ(outcome(*result), "ok");
    EXPECT_EQ(received.values(),
              (std::vector<JSONValue>{JSONValue::Object{{"v", 1}}, JSONValue("line\nbreak")}));
}
