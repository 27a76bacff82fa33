// ControlChannelClient against a scripted hub side on loopback: the handshake's every turn, frames the
// hub would never send, cancellation and pinning.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlKit/Models/ControlAuth.h"
#include "QuorlKit/Net/ControlChannelClient.h"
#include "tests/QuorlKit/Net/Integration/Collected.h"
#include "tests/QuorlKit/Net/Integration/ScriptedChannel.h"

using namespace quorl::kit;
using quorl::test::LoopbackServer;
using quorl::test::RawHttpRequest;
using quorl::test::ScriptedChannel;
using quorl::test::TestIdentity;
using Reason = QuorlClientError::Transport::Reason;
using Kind = ScriptedChannel::Event::Kind;
using namespace std::chrono_literals;
// Messages the callback received.
using Inbox = quorl::test::Collected<ControlMessage>;

namespace {

// The session token. The tests check it is never sent as an upgrade header, only proven through
// challengeResponse against kNonce.
constexpr const char* kToken = "session-token-that-never-leaves-the-phone";
constexpr const char* kDevice = "device-1";
constexpr const char* kNonce = "nonce-0123456789";

// Frames are scripted and compared as the text the encoder produces. value() is called directly
// because these test frames are expected to encode.
std::string json(const ControlAuth& frame) {
    return encode(frame).value();
}
std::string json(const ControlMessage& message) {
    return encode(message).value();
}

// What the hub side saw, filled in by the server thread and read after it finished.
struct HubView {
    std::optional<RawHttpRequest> upgrade;
    std::optional<ControlAuth> response;
    std::optional<std::uint16_t> closeCode;
    std::vector<std::string> pongs;
};

// Upgrade, challenge, and the phone's response decoded.
bool handshake(ScriptedChannel& channel, HubView& view) {
    view.upgrade = channel.accept();
    if (!view.upgrade || !channel.sendText(json(ControlAuth::challenge(kNonce)))) return false;
    std::optional<ScriptedChannel::Event> frame = channel.next();
    if (!frame || frame->kind != Kind::text) return false;
    auto response = decode<ControlAuth>(frame->data);
    if (response) view.response = *response;
    return response.ok();
}

// Turns a result into "ok" or the error's description, so tables can compare strings such as
// "http(status: 401)".
std::string outcome(const Result<Empty, QuorlClientError>& result) {
    return result ? "ok" : result.error().description();
}

}  // namespace

// The script mixes two good text messages with an unknown type, text that is not JSON, a binary
// frame holding a valid message, and a ping. Only the two decodable text frames must reach the
// callback, in order. The ping must be answered with a pong carrying the same payload.
TEST(ControlChannelClient, answersTheChallengeAndDeliversOnlyDecodableMessagesInOrder) {
    HubView view;
    LoopbackServer server([&](LoopbackServer::Connection& connection) {
        ScriptedChannel channel(connection);
        if (!handshake(channel, view)) return;
        channel.sendText(json(ControlAuth::accepted()));
        channel.sendText(json(ControlMessage::setActiveWidget("w1")));
        channel.sendText(R"({"type":"somethingNew","x":1})");
        channel.sendText("{not json");
        channel.sendBinary(json(ControlMessage::offline()));
        channel.sendPing("are you there");
        channel.sendText(json(ControlMessage::appearance(true)));
        // The pong is read after the last message is sent, so the test does not depend on exactly
        // when the client answers the ping.
        if (auto pong = channel.next(); pong && pong->kind == Kind::pong) view.pongs.push_back(pong->data);
        channel.sendClose(1000);
        // The close code the client sends back after the hub's 1000. The test expects 1001, the
        // WebSocket "going away" code.
        view.closeCode = channel.closeCode();
    });
    Inbox inbox;
    ControlChannelClient client(server.baseURL(), std::nullopt, kToken, kDevice);
    EXPECT_EQ(client.url(), "ws://127.0.0.1:" + std::to_string(server.port()) + "/control");
    // Blocks until the channel ends. std::ref keeps the callback writing into this Inbox instead
    // of a copy.
    auto result = client.connectAndListen(std::ref(inbox));
    // Waits for the server thread to finish before view is read, because that thread writes view.
    ASSERT_TRUE(server.waitForFinishedConnections(1));

    // The hub closing the channel is a failure of the listener, after every message before it.
    ASSERT_FALSE(result);
    // A close started by the hub counts as connectionLost even though every message was delivered
    // first.
    EXPECT_TRUE(result.error().isTransport(Reason::connectionLost)) << result.error().description();
    EXPECT_EQ(inbox.values(), (std::vector<ControlMessage>{ControlMessage::setActiveWidget("w1"),
                                                           ControlMessage::appearance(true)}));

    ASSERT_TRUE(view.upgrade);
    EXPECT_EQ(view.upgrade->method, "GET");
    EXPECT_EQ(view.upgrade->target, "/control");
    EXPECT_EQ(view.upgrade->header("Sec-WebSocket-Version"), "13");
    // The upgrade carries neither an Authorization nor an X-Quorl-Schema header. Authentication
    // happens only in the challenge exchange after the upgrade.
    EXPECT_EQ(view.upgrade->header("Authorization"), std::nullopt);
    EXPECT_EQ(view.upgrade->header("X-Quorl-Schema"), std::nullopt);
    // The response must pair the device id with challengeResponse computed from the session token
    // and the nonce the hub sent.
    EXPECT_EQ(view.response, ControlAuth::response(kDevice, QuorlCrypto::challengeResponse(kToken, kNonce)));
    EXPECT_EQ(view.pongs, std::vector<std::string>{"are you there"});
    EXPECT_EQ(view.closeCode, 1001);
}

// The first frame must be a text challenge, and the verdict after the client's answer must be a
// text acceptance. Anything else fails and closes with 1001. A decodable but wrong first frame
// gives "expected challenge". Binary or undecodable frames give "bad auth frame". A rejection or a
// repeated challenge gives http(status: 401).
TEST(ControlChannelClient, everyUnusableHandshakeFrameFailsAndClosesWith1001) {
    struct Script {
        const char* name;
        std::function<void(ScriptedChannel&)> firstFrame;   // absent second frame: the client must not answer
        std::function<void(ScriptedChannel&)> secondFrame;  // sent after the client's response
        std::string result;
    };
    const std::vector<Script> scripts = {
        {"accepted without a challenge", [](auto& c) { c.sendText(json(ControlAuth::accepted())); }, nullptr,
         R"(decoding("expected challenge"))"},
        {"the phone's own response frame first",
         [](auto& c) { c.sendText(json(ControlAuth::response("d", "m"))); }, nullptr,
         R"(decoding("expected challenge"))"},
        {"a binary first frame", [](auto& c) { c.sendBinary(json(ControlAuth::challenge(kNonce))); }, nullptr,
         R"(decoding("bad auth frame"))"},
        {"a first frame that is not JSON", [](auto& c) { c.sendText("challenge"); }, nullptr,
         R"(decoding("bad auth frame"))"},
        {"a first frame that is a control message", [](auto& c) { c.sendText(json(ControlMessage::ping())); },
         nullptr, R"(decoding("bad auth frame"))"},
        {"rejected", [](auto& c) { c.sendText(json(ControlAuth::challenge(kNonce))); },
         [](auto& c) { c.sendText(json(ControlAuth::rejected())); }, "http(status: 401)"},
        {"a second challenge", [](auto& c) { c.sendText(json(ControlAuth::challenge(kNonce))); },
         [](auto& c) { c.sendText(json(ControlAuth::challenge("again"))); }, "http(status: 401)"},
        {"a binary verdict", [](auto& c) { c.sendText(json(ControlAuth::challenge(kNonce))); },
         [](auto& c) { c.sendBinary(json(ControlAuth::accepted())); }, R"(decoding("bad auth frame"))"},
        {"a verdict that is not JSON", [](auto& c) { c.sendText(json(ControlAuth::challenge(kNonce))); },
         [](auto& c) { c.sendText("accepted"); }, R"(decoding("bad auth frame"))"},
    };
    // Each script gets its own server. closeCode and clientAnswered are captured by reference and
    // read only after that server's connection has finished.
    for (const Script& script : scripts) {
        std::optional<std::uint16_t> closeCode;
        bool clientAnswered = false;
        LoopbackServer server([&](LoopbackServer::Connection& connection) {
            ScriptedChannel channel(connection);
            if (!channel.accept()) return;
            script.firstFrame(channel);
            if (script.secondFrame) {
                auto response = channel.next();
                // True only when the client sent a text frame after the challenge, which is its
                // response.
                clientAnswered = response && response->kind == Kind::text;
                script.secondFrame(channel);
            }
            closeCode = channel.closeCode();
        });
        Inbox inbox;
        auto result = ControlChannelClient(server.baseURL(), std::nullopt, kToken, kDevice)
                          .connectAndListen(std::ref(inbox));
        ASSERT_TRUE(server.waitForFinishedConnections(1)) << script.name;
        EXPECT_EQ(outcome(result), script.result) << script.name;
        EXPECT_EQ(closeCode, 1001) << script.name;
        // The client must answer exactly when a challenge came first. Those are the scripts that
        // have a second frame.
        EXPECT_EQ(clientAnswered, script.secondFrame != nullptr) << script.name;
        // No script reaches the accepted state, so nothing may be delivered.
        EXPECT_TRUE(inbox.values().empty()) << script.name;
    }
}

// A promise carries the close code, because the server thread stays blocked in closeCode() until
// the client closes. Cancelling is reported as success, unlike the hub closing the channel.
TEST(ControlChannelClient, cancellingWhileTheHubIsSilentReturnsAtOnceAndClosesWith1001) {
    std::promise<std::optional<std::uint16_t>> closeCode;
    LoopbackServer server([&](LoopbackServer::Connection& connection) {
        ScriptedChannel channel(connection);
        HubView view;
        if (!handshake(channel, view)) return;
        channel.sendText(json(ControlAuth::accepted()));
        channel.sendText(json(ControlMessage::showLauncher()));
        closeCode.set_value(channel.closeCode());  // silent until the client closes
    });
    Inbox inbox;
    CancelToken cancel;
    // Written by the listener thread and read only after join.
    std::optional<Result<Empty, QuorlClientError>> result;
    std::thread listener([&] {
        result = ControlChannelClient(server.baseURL(), std::nullopt, kToken, kDevice)
                     .connectAndListen(std::ref(inbox), &cancel);
    });
    // Waiting for the first message makes sure the handshake is done and listening has started
    // before cancel is called.
    ASSERT_TRUE(inbox.waitFor(1));
    cancel.cancel();
    listener.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(outcome(*result), "ok");
    EXPECT_EQ(closeCode.get_future().get(), 1001);
    EXPECT_EQ(inbox.values(), std::vector<ControlMessage>{ControlMessage::showLauncher()});
}

// The hub sends two messages. Cancelling inside the first callback must end listening before the
// already-sent second frame is delivered, and still closes with 1001 and returns "ok".
TEST(ControlChannelClient, cancellingFromTheCallbackStopsBeforeTheNextFrame) {
    std::promise<std::optional<std::uint16_t>> closeCode;
    LoopbackServer server([&](LoopbackServer::Connection& connection) {
        ScriptedChannel channel(connection);
        HubView view;
        if (!handshake(channel, view)) return;
        channel.sendText(json(ControlAuth::accepted()));
        channel.sendText(json(ControlMessage::openWidget("a")));
        channel.sendText(json(ControlMessage::openWidget("b")));
        closeCode.set_value(channel.closeCode());
    });
    CancelToken cancel;
    std::vector<ControlMessage> received;
    // A plain vector is enough here, since it is read only after connectAndListen has returned.
    auto result = ControlChannelClient(server.baseURL(), std::nullopt, kToken, kDevice)
                      .connectAndListen(
                          [&](const ControlMessage& message) {
                              received.push_back(message);
                              cancel.cancel();
                          },
                          &cancel);
    EXPECT_EQ(outcome(result), "ok");
    EXPECT_EQ(received, std::vector<ControlMessage>{ControlMessage::openWidget("a")});
    EXPECT_EQ(closeCode.get_future().get(), 1001);
}

// An exception thrown by the callback is not turned into an error result. It propagates out of
// connectAndListen, but only after the channel has been closed with 1001.
TEST(ControlChannelClient, anExceptionFromTheCallbackClosesWith1001AndReachesTheCaller) {
    std::promise<std::optional<std::uint16_t>> closeCode;
    LoopbackServer server([&](LoopbackServer::Connection& connection) {
        ScriptedChannel channel(connection);
        HubView view;
        if (!handshake(channel, view)) return;
        channel.sendText(json(ControlAuth::accepted()));
        channel.sendText(json(ControlMessage::offline()));
        closeCode.set_value(channel.closeCode());
    });
    ControlChannelClient client(server.baseURL(), std::nullopt, kToken, kDevice);
    EXPECT_THROW(client.connectAndListen([](const ControlMessage&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    EXPECT_EQ(closeCode.get_future().get(), 1001);
}

// Any answer other than 101 fails with http(status: N). A reply that is not HTTP gives emptyBody.
// A 101 whose Sec-WebSocket-Accept does not match the request fails validation.
TEST(ControlChannelClient, upgradeAnswersOtherThanASwitchAreErrors) {
    struct Case {
        std::string answer;
        std::string result;
    };
    const Case cases[] = {
        {quorl::test::httpResponse(404, "Not Found", ""), "http(status: 404)"},
        {quorl::test::httpResponse(200, "OK", "hello"), "http(status: 200)"},
        {"SSH-2.0-OpenSSH_9.2\r\n\r\n", "emptyBody"},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: d3JvbmcgYWNjZXB0IGtleQ==\r\n\r\n",
         "the hub's answer to the WebSocket upgrade is not valid"},
    };
    for (const Case& c : cases) {
        LoopbackServer server([&](LoopbackServer::Connection& connection) {
            // The request is read first so the client is not cut off mid-write. After the canned
            // answer, the server waits for the client to close.
            quorl::test::readHttpRequest(connection);
            connection.write(c.answer);
            connection.waitForClose();
        });
        Inbox inbox;
        auto result = ControlChannelClient(server.baseURL(), std::nullopt, kToken, kDevice)
                          .connectAndListen(std::ref(inbox));
        EXPECT_EQ(outcome(result), c.result);
    }
    Inbox unused;
    // A base that cannot be parsed fails with invalidURL before any connection is attempted.
    EXPECT_EQ(outcome(ControlChannelClient("not a url", std::nullopt, kToken, kDevice)
                          .connectAndListen(std::ref(unused))),
              "invalidURL");
}

TEST(ControlChannelClient, connectionFailuresAndASilentUpgradeAreTransportErrors) {
    std::string closedBase;
    {
        LoopbackServer gone([](LoopbackServer::Connection&) {});
        closedBase = gone.baseURL();
    }
    Inbox inbox;
    auto refused =
        ControlChannelClient(closedBase, std::nullopt, kToken, kDevice).connectAndListen(std::ref(inbox));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().isTransport(Reason::connectionFailed)) << refused.error().description();

    LoopbackServer silent([](LoopbackServer::Connection& connection) { connection.waitForClose(); });
    // The server accepts but never answers the upgrade. The 200 ms openTimeout turns that silence
    // into timedOut instead of waiting for the default.
    ControlChannelClient impatient(silent.baseURL(), std::nullopt, kToken, kDevice, {.openTimeout = 200ms});
    auto late = impatient.connectAndListen(std::ref(inbox));
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().isTransport(Reason::timedOut)) << late.error().description();

    LoopbackServer hangsUp([](LoopbackServer::Connection& connection) {
        ScriptedChannel channel(connection);
        HubView view;
        // After accepted, the lambda returns and the connection drops without a close frame. The
        // listener reports this as connectionLost.
        if (handshake(channel, view)) channel.sendText(json(ControlAuth::accepted()));
    });
    auto dropped = ControlChannelClient(hangsUp.baseURL(), std::nullopt, kToken, kDevice)
                       .connectAndListen(std::ref(inbox));
    ASSERT_FALSE(dropped);
    EXPECT_TRUE(dropped.error().isTransport(Reason::connectionLost)) << dropped.error().description();
}

// The pin is the fingerprint of the server certificate's DER bytes. A matching pin lets the
// channel work over wss. A different, empty or absent pin must fail with tlsFailed before the
// client sends anything.
TEST(ControlChannelClient, wssPinsTheHubCertificateBeforeTheUpgrade) {
    const TestIdentity identity = TestIdentity::generate();
    const std::string pin = QuorlCrypto::certFingerprint(identity.certificateDER);
    std::optional<std::uint16_t> closeCode;
    LoopbackServer server(
        [&](LoopbackServer::Connection& connection) {
            ScriptedChannel channel(connection);
            HubView view;
            if (!handshake(channel, view)) return;
            channel.sendText(json(ControlAuth::accepted()));
            channel.sendText(json(ControlMessage::hotkeyHints(true)));
            channel.sendClose(1000);
            closeCode = channel.closeCode();
        },
        &identity);
    // An https base, so the client must switch to wss and use TLS.
    const std::string base = "https://127.0.0.1:" + std::to_string(server.port());
    Inbox inbox;
    ControlChannelClient pinned(base, pin, kToken, kDevice);
    EXPECT_EQ(pinned.url(), "wss://127.0.0.1:" + std::to_string(server.port()) + "/control");
    auto result = pinned.connectAndListen(std::ref(inbox));
    EXPECT_TRUE(result.error().isTransport(Reason::connectionLost)) << result.error().description();
    EXPECT_EQ(inbox.values(), std::vector<ControlMessage>{ControlMessage::hotkeyHints(true)});
    ASSERT_TRUE(server.waitForFinishedConnections(1));
    EXPECT_EQ(closeCode, 1001);
    // A snapshot of the bytes received so far. The refused attempts must not add to it.
    const std::size_t bytesOfTheGoodChannel = server.bytesReceived();

    const std::string otherPin = QuorlCrypto::certFingerprint(TestIdentity::generate().certificateDER);
    // Three wrong pins: another certificate's fingerprint, an empty string, and no pin at all.
    for (const std::optional<std::string>& wrong :
         {std::optional<std::string>(otherPin), std::optional<std::string>(""),
          std::optional<std::string>()}) {
        auto refused = ControlChannelClient(base, wrong, kToken, kDevice).connectAndListen(std::ref(inbox));
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().isTransport(Reason::tlsFailed)) << refused.error().description();
    }
    // One good connection plus three refused ones.
    ASSERT_TRUE(server.waitForFinishedConnections(4));
    EXPECT_EQ(server.failedHandshakes(), 3);
    // Equal byte counts show that none of the refused clients sent any bytes the server received,
    // so no upgrade request was sent to a certificate that did not match.
    EXPECT_EQ(server.bytesReceived(), bytesOfTheGoodChannel);
}
