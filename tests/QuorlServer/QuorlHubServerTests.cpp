// Running the hub server for real on loopback: binding both listeners, failing as a whole, stopping and
// running again.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

#include "QuorlServer/QuorlHubServer.h"
#include "QuorlServer/SelfSignedCertificate.h"
#include "tests/support/TempDir.h"

using namespace quorl;

namespace {

// A loopback port held by a listening socket of our own for the life of the object.
class OccupiedPort {
  public:
    OccupiedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 1);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~OccupiedPort() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class QuorlHubServerTest : public ::testing::Test {
  protected:
    std::unique_ptr<server::QuorlHubServer> makeHub(std::optional<server::QuorlTLSCredential> credential,
                                                    std::optional<std::uint16_t> adminPort,
                                                    server::HubServerOptions options = {}) {
        options.deviceAddress = "127.0.0.1";
        return std::make_unique<server::QuorlHubServer>(0, store, pairing, std::move(credential), adminPort,
                                                        "127.0.0.1", nullptr, nullptr, nullptr,
                                                        std::move(options));
    }

    test::TempDir dir;
    std::shared_ptr<server::HubStore> store = std::make_shared<server::HubStore>(dir.path());
    std::shared_ptr<server::PairingService> pairing =
        std::make_shared<server::PairingService>("Desk", "write-token", dir.path());
};

// The caps fit in the descriptors left after those open and a reserve, the admin listener keeping a
// share of its own; with the usual hard limits both reach their maximums, past which a larger limit
// changes nothing.
TEST(QuorlHubServerCaps, connectionCapsFitTheDescriptorLimit) {
    struct Case {
        std::size_t limit, open, device, perPeer, admin;
    };
    const Case cases[] = {
        {1'048'576, 40, 4'096, 64, 1'024},  // a raised hard limit: the fixed maximums
        {65'536, 40, 4'096, 64, 1'024},
        {10'000, 40, 4'096, 64, 1'024},  // tens of thousands are enough for both: 9,896 left
        {1'024, 40, 805, 64, 115},       // the usual soft default: 920 left
        {256, 40, 133, 64, 19},
        {120, 40, 14, 14, 2},  // few left: one peer may use them all
        {64, 40, 1, 1, 1},     // nothing left: still one of each, so the admin API answers
    };
    for (const auto& c : cases) {
        auto caps = server::QuorlHubServer::connectionCaps(c.limit, c.open);
        EXPECT_EQ(caps.device, c.device) << c.limit;
        EXPECT_EQ(caps.devicePerPeer, c.perPeer) << c.limit;
        EXPECT_EQ(caps.admin, c.admin) << c.limit;
    }
}

TEST_F(QuorlHubServerTest, anAdminPortInUseFailsTheWholeRunWithTheBindError) {
    OccupiedPort occupied;
    bool listened = false;
    server::HubServerOptions options;
    options.onListening = [&](auto, auto) { listened = true; };
    auto hub = makeHub(std::nullopt, occupied.port(), options);
    auto error = hub->run();
    EXPECT_EQ(error, std::errc::address_in_use);
    EXPECT_FALSE(listened);
}

TEST_F(QuorlHubServerTest, anUnreadableCertificateFailsBeforeAnythingIsBound) {
    server::QuorlTLSCredential broken{"-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----",
                                      "-----BEGIN PRIVATE KEY-----\nnope\n-----END PRIVATE KEY-----", "00"};
    bool listened = false;
    server::HubServerOptions options;
    options.onListening = [&](auto, auto) { listened = true; };
    EXPECT_TRUE(makeHub(broken, 0, options)->run());
    EXPECT_FALSE(listened);
}

TEST_F(QuorlHubServerTest, stopFromAnotherThreadEndsRunWhichCanRunAgain) {
    auto credential = server::SelfSignedCertificate::generate("localhost", {"127.0.0.1"}, {"localhost"}, 30,
                                                              std::chrono::system_clock::now());
    ASSERT_TRUE(credential);
    std::promise<std::pair<std::uint16_t, std::optional<std::uint16_t>>> bound;
    server::HubServerOptions options;
    options.onListening = [&](std::uint16_t port, std::optional<std::uint16_t> adminPort) {
        bound.set_value({port, adminPort});
    };
    auto hub = makeHub(*credential, 0, options);
    auto running = std::async(std::launch::async, [&] { return hub->run(); });
    auto ports = bound.get_future().get();
    EXPECT_NE(ports.first, 0);
    ASSERT_TRUE(ports.second);
    EXPECT_NE(*ports.second, ports.first);
    hub->stop();
    EXPECT_FALSE(running.get());

    // A second run binds afresh and stops again.
    bound = {};
    auto again = std::async(std::launch::async, [&] { return hub->run(); });
    bound.get_future().get();
    hub->stop();
    EXPECT_FALSE(again.get());
}

// An owner that runs the hub on a thread of its own may cancel before that thread reaches run(); the
// request must not be lost, or the run would serve on with nobody left to stop it.
TEST_F(QuorlHubServerTest, aStopTokenAskedBeforeTheRunBeganEndsTheRun) {
    std::stop_source source;
    source.request_stop();
    auto hub = makeHub(std::nullopt, 0);
    EXPECT_FALSE(hub->run(source.get_token()));
}

TEST_F(QuorlHubServerTest, aStopTokenAskedDuringTheRunEndsIt) {
    std::promise<void> bound;
    server::HubServerOptions options;
    options.onListening = [&](auto, auto) { bound.set_value(); };
    auto hub = makeHub(std::nullopt, 0, options);
    std::stop_source source;
    auto running = std::async(std::launch::async, [&] { return hub->run(source.get_token()); });
    bound.get_future().get();
    source.request_stop();
    EXPECT_FALSE(running.get());
}

// An owner that stops its server right after starting the thread that runs it: the stop may land
// before run() begins, and must end that run instead of being lost.
TEST_F(QuorlHubServerTest, aStopBeforeRunEndsThatRunAtOnceWithoutBinding) {
    std::promise<void> bound;
    server::HubServerOptions options;
    options.onListening = [&](auto, auto) { bound.set_value(); };
    auto hub = makeHub(std::nullopt, 0, options);
    hub->stop();
    auto running = std::async(std::launch::async, [&] { return hub->run(); });
    if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        hub->stop();  // let the test end instead of hanging
        running.wait();
        FAIL() << "run() served on after a stop that came before it";
    }
    EXPECT_FALSE(running.get());
    auto listening = bound.get_future();
    EXPECT_EQ(listening.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "it bound";

    // That run used the stop up: the next one serves until a stop of its own.
    auto again = std::async(std::launch::async, [&] { return hub->run(); });
    listening.get();
    hub->stop();
    EXPECT_FALSE(again.get());
}

TEST_F(QuorlHubServerTest, storeChangesReachTheBroadcasterOnceAfterARunAgain) {
    struct RecordingSink : server::ControlSink {
        std::vector<std::string> types;
        void push(const kit::ControlMessage& message) override { types.emplace_back(message.type()); }
        void finish() override {}
    };
    std::promise<void> bound;
    server::HubServerOptions options;
    options.onListening = [&](auto, auto) { bound.set_value(); };
    auto hub = makeHub(std::nullopt, std::nullopt, options);
    for (int run = 0; run < 2; ++run) {
        bound = {};
        auto running = std::async(std::launch::async, [&] { return hub->run(); });
        bound.get_future().get();
        hub->stop();
        EXPECT_FALSE(running.get());
    }
    auto sink = std::make_shared<RecordingSink>();
    hub->broadcaster().subscribe(sink);
    store->publish("w", "<p>");
    EXPECT_EQ(sink->types, std::vector<std::string>{"setActiveWidget"});
}

}  // namespace
