// The hub's run thread: ends reported on the owner's thread, one run at a time on a port, and a stop
// that comes before the thread has reached the run.
#include <gtest/gtest.h>

#include "Quorl/Controller/HubRunner.h"
#include "tests/Quorl/Controller/Harness.h"

namespace quorl::app::test {
namespace {

// Each end's result and the thread it was reported on, so tests can check that ends arrive on the
// owner's thread.
struct Ends {
    std::vector<std::error_code> results;
    std::vector<std::thread::id> threads;
};

class HubRunnerTest : public ::testing::Test {
  protected:
    // Port 0 lets the system choose a port. Each time the server is listening, the optional
    // counter goes up. It is atomic because the test polls it while the run is going.
    std::shared_ptr<server::QuorlHubServer> makeServer(std::uint16_t port,
                                                       std::atomic<int>* listens = nullptr) {
        server::HubServerOptions options;
        options.deviceAddress = "127.0.0.1";
        options.onListening = [listens](auto, auto) {
            if (listens) ++*listens;
        };
        return std::make_shared<server::QuorlHubServer>(port, store, pairing, std::nullopt, std::nullopt,
                                                        "127.0.0.1", nullptr, nullptr, nullptr, options);
    }
    // Captures ends by reference, so the Ends must outlive every run started with this callback.
    HubRunner::Ended recordInto(Ends& ends) {
        return [&ends](std::error_code result) {
            ends.results.push_back(result);
            ends.threads.push_back(std::this_thread::get_id());
        };
    }

    quorl::test::TempDir dir;
    std::shared_ptr<server::HubStore> store = std::make_shared<server::HubStore>(std::nullopt);
    std::shared_ptr<server::PairingService> pairing =
        std::make_shared<server::PairingService>("Desk", "token", std::nullopt);
    HubRunner runner;
    QObject context;
};

// Stopping before the run thread has started serving still reports exactly one end. That end
// carries an empty error code, arrives on the test's thread, and leaves the runner idle.
TEST_F(HubRunnerTest, aStopRightAfterTheRequestEndsTheRunWithoutError) {
    Ends ends;
    runner.run(makeServer(0), &context, recordInto(ends));
    runner.stop();
    ASSERT_TRUE(waitUntil([&] { return !ends.results.empty(); }));
    EXPECT_FALSE(ends.results.front());
    EXPECT_EQ(ends.threads.front(), std::this_thread::get_id());
    EXPECT_FALSE(runner.isBusy());
}

// The port is fixed, so the second server can only listen once the first run has released it. The
// first end is reported before the second run listens.
TEST_F(HubRunnerTest, aRunAskedForWhileAnotherEndsWaitsForItsPort) {
    const std::uint16_t port = bindLoopback(0);
    std::atomic<int> firstListens = 0;
    std::atomic<int> secondListens = 0;
    Ends first;
    Ends second;
    runner.run(makeServer(port, &firstListens), &context, recordInto(first));
    ASSERT_TRUE(waitUntil([&] { return firstListens == 1; }));

    runner.stop();
    runner.run(makeServer(port, &secondListens), &context, recordInto(second));
    ASSERT_TRUE(waitUntil([&] { return secondListens == 1; }));
    ASSERT_EQ(first.results.size(), 1u);
    EXPECT_FALSE(first.results.front());
    EXPECT_TRUE(second.results.empty());

    // Waits up to ten seconds for the second run to finish. Afterwards the port can be bound
    // again.
    EXPECT_TRUE(runner.stopAndWait(std::chrono::seconds(10)));
    EXPECT_EQ(bindLoopback(port), port);
}

// Once the context is destroyed, the end is dropped instead of reported, but the runner still
// becomes idle.
TEST_F(HubRunnerTest, anEndIsNotReportedToAContextThatIsGone) {
    Ends ends;
    auto gone = std::make_unique<QObject>();
    std::atomic<int> listens = 0;
    runner.run(makeServer(0, &listens), gone.get(), recordInto(ends));
    ASSERT_TRUE(waitUntil([&] { return listens == 1; }));
    gone.reset();
    runner.stop();
    ASSERT_TRUE(waitUntil([&] { return !runner.isBusy(); }));
    EXPECT_TRUE(ends.results.empty());
}

}  // namespace
}  // namespace quorl::app::test
