#include "QuorlServer/ActionRunner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>

#include "QuorlServer/CooldownTable.h"
#include "QuorlServer/QuorlHubServer.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using namespace quorl::server;
using quorl::kit::ActionDefinition;
using quorl::kit::JSONValue;
using quorl::test::readFile;
using Result = ActionRunner::Result;

namespace {

// Collects the exits that the runner's reaping threads report.
class Exits {
  public:
    ActionRunner::ExitHandler handler() {
        return [this](pid_t pid, int status) {
            std::lock_guard lock(mutex_);
            exits_.emplace_back(pid, status);
            changed_.notify_all();
        };
    }

    // The first `count` exits, waiting at most ten seconds for them.
    std::vector<std::pair<pid_t, int>> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return exits_.size() >= count; });
        return exits_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<pid_t, int>> exits_;
};

ActionDefinition action(std::string command, std::optional<std::vector<std::string>> argKeys = std::nullopt) {
    return {"act", std::move(command), std::nullopt, std::move(argKeys)};
}

JSONValue object(JSONValue::Object members = {}) {
    return JSONValue(std::move(members));
}

TEST(ActionRunner, cooldownPerKey) {
    Exits exits;
    ActionRunner runner(2, {.shell = "/bin/sh", .onExit = exits.handler()});
    struct Step {
        double now;
        const char* key;
        Result expected;
    };
    std::vector<Step> steps = {
        {100, "K", Result::ran}, {101.5, "K", Result::rateLimited},  {101, "other", Result::ran},
        {102, "K", Result::ran}, {103.99, "K", Result::rateLimited}, {104, "K", Result::ran},
    };
    int ran = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.now) + " " + step.key);
        EXPECT_EQ(runner.run(action("true"), step.key, object(), step.now), step.expected);
        if (step.expected == Result::ran) ++ran;
    }
    EXPECT_EQ(exits.waitFor(ran).size(), static_cast<std::size_t>(ran));
}

TEST(ActionRunner, argumentsMustBeAnObjectWithAllowedKeys) {
    Exits exits;
    ActionRunner runner(60, {.shell = "/bin/sh", .onExit = exits.handler()});
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> argKeys;
        JSONValue args;
        Result expected;
    };
    std::vector<std::string> level{"level"};
    std::vector<Case> cases = {
        {"array", std::nullopt, JSONValue(JSONValue::Array{}), Result::badArgs},
        {"number", std::nullopt, JSONValue(1), Result::badArgs},
        {"null", std::nullopt, JSONValue(), Result::badArgs},
        {"string", std::nullopt, JSONValue("{}"), Result::badArgs},
        {"extraKey", level, object({{"level", 1}, {"extra", 2}}), Result::badArgs},
        {"noKeysAllowed", std::vector<std::string>{}, object({{"level", 1}}), Result::badArgs},
        {"allowedKey", level, object({{"level", 1}}), Result::ran},
        {"fewerKeys", level, object(), Result::ran},
        {"anyKeys", std::nullopt, object({{"anything", true}}), Result::ran},
    };
    int ran = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A refused request starts no cooldown, so the same key runs right after it.
        EXPECT_EQ(runner.run(action("true", test.argKeys), test.name, test.args, 10), test.expected);
        if (test.expected == Result::badArgs) {
            EXPECT_EQ(runner.run(action("true"), test.name, object(), 10), Result::ran);
        }
        ++ran;
    }
    exits.waitFor(ran);
}

// The child sees the arguments and the action id (not the key) and the rest of the environment; once
// it has ended it is reaped, so no zombie is left.
TEST(ActionRunner, commandGetsItsEnvironmentAndIsReaped) {
    quorl::test::TempDir folder;
    auto output = folder / "env";
    ::setenv("QUORL_ACTION_ID", "inherited", 1);
    ::setenv("QUORL_TEST_MARKER", "kept", 1);
    Exits exits;
    ActionRunner runner(0, {.shell = "/bin/sh", .onExit = exits.handler()});

    // Also counts QUORL_ACTION_ID in the environment the shell was started with: the inherited value is
    // replaced, not repeated (the shell itself would hide a repeat from `env`).
    std::string command =
        "printf '%s|%s|%s|%s' \"$QUORL_ACTION_ID\" \"$QUORL_ARGS\" \"$QUORL_TEST_MARKER\" "
        "\"$(tr '\\0' '\\n' < /proc/$$/environ | grep -c '^QUORL_ACTION_ID=')\" > '" +
        output.string() + "'; exit 3";
    EXPECT_EQ(runner.run(action(command), "widget/act", object({{"level", 3}, {"name", "a b"}}), 1),
              Result::ran);

    auto ended = exits.waitFor(1);
    ::unsetenv("QUORL_ACTION_ID");
    ::unsetenv("QUORL_TEST_MARKER");
    ASSERT_EQ(ended.size(), 1u);
    auto [pid, status] = ended[0];
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(readFile(output), R"(act|{"level":3,"name":"a b"}|kept|1)");
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

// The hub ignores SIGPIPE and its threads may block signals; a command must not inherit either, nor a
// descriptor that was opened without close-on-exec.
TEST(ActionRunner, commandsStartWithDefaultSignalsAnEmptyMaskAndOnlyTheStandardStreams) {
    quorl::test::TempDir folder;
    ::signal(SIGPIPE, SIG_IGN);  // as every process with an HTTP server does
    const int inheritable = ::open((folder / "marker").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(inheritable, 0);
    sigset_t blocked, previous;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);

    Exits exits;
    // bash, since dash empties its signal mask when it starts; grep and ls report their own state.
    ActionRunner runner(0, {.shell = "/bin/bash", .onExit = exits.handler()});
    const std::string command = "grep -E '^Sig(Blk|Ign):' /proc/self/status > '" +
                                (folder / "signals").string() + "'; ls -l /proc/self/fd > '" +
                                (folder / "fds").string() + "'";
    const Result result = runner.run(action(command), "k", object(), 1);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(inheritable);
    ASSERT_EQ(result, Result::ran);
    ASSERT_EQ(exits.waitFor(1).size(), 1u);

    // Signals 32 and 33 belong to the C library, which leaves them as the test's own parent set them.
    const std::uint64_t libraryInternal = (1ull << 31) | (1ull << 32);
    unsigned long long blockedMask = ~0ull, ignoredMask = ~0ull;
    ASSERT_EQ(std::sscanf(readFile(folder / "signals").c_str(), "SigBlk: %llx SigIgn: %llx", &blockedMask,
                          &ignoredMask),
              2);
    EXPECT_EQ(blockedMask, 0u);
    EXPECT_EQ(ignoredMask & ~libraryInternal, 0u) << std::hex << ignoredMask;
    const std::string fds = readFile(folder / "fds");
    EXPECT_EQ(fds.find("marker"), std::string::npos) << fds;
}

// A hub on loopback (plain HTTP) run on a thread of its own.
class RunningHub {
  public:
    using Ports = std::pair<std::uint16_t, std::uint16_t>;

    RunningHub(const std::filesystem::path& dir, std::uint16_t port, std::uint16_t adminPort)
        : hub_(port, std::make_shared<HubStore>(dir), std::make_shared<PairingService>("Desk", "token", dir),
               std::nullopt, adminPort, "127.0.0.1", {}, {}, {}, options()) {
        running_ = std::async(std::launch::async, [this] {
            auto error = hub_.run();
            settle(std::nullopt);  // a failed bind never listened
            return error;
        });
    }
    ~RunningHub() { stop(); }

    // The bound device and admin ports once it listens; nothing when its run failed.
    std::optional<Ports> ports() { return bound_.get(); }
    std::error_code stop() {
        hub_.stop();
        if (running_.valid()) error_ = running_.get();
        return error_;
    }

  private:
    HubServerOptions options() {
        HubServerOptions options;
        options.deviceAddress = "127.0.0.1";
        options.onListening = [this](std::uint16_t port, std::optional<std::uint16_t> adminPort) {
            settle(Ports{port, *adminPort});
        };
        return options;
    }
    void settle(std::optional<Ports> ports) {
        std::lock_guard lock(mutex_);
        if (settled_) return;
        settled_ = true;
        promise_.set_value(ports);
    }

    std::mutex mutex_;
    bool settled_ = false;
    std::promise<std::optional<Ports>> promise_;
    std::shared_future<std::optional<Ports>> bound_ = promise_.get_future().share();
    QuorlHubServer hub_;
    std::future<std::error_code> running_;
    std::error_code error_;
};

// A command that outlives the hub must not hold the hub's listening sockets: the hub has to bind its
// ports again when it restarts.
TEST(ActionRunner, aCommandStillRunningDoesNotKeepTheHubsPorts) {
    quorl::test::TempDir folder;
    const auto fifo = folder / "release";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Holding both ends lets the command open the FIFO at once and then wait for a line.
    const int release = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(release, 0);
    Exits exits;
    ActionRunner runner(0, {.shell = "/bin/sh", .onExit = exits.handler()});

    std::optional<RunningHub::Ports> ports;
    {
        RunningHub first(folder.path(), 0, 0);
        ports = first.ports();
        ASSERT_TRUE(ports);
        ASSERT_EQ(runner.run(action("read line < '" + fifo.string() + "'"), "k", object(), 1), Result::ran);
        EXPECT_FALSE(first.stop());
    }
    RunningHub second(folder.path(), ports->first, ports->second);
    EXPECT_EQ(second.ports(), ports);
    EXPECT_FALSE(second.stop());

    ASSERT_EQ(::write(release, "\n", 1), 1);
    EXPECT_EQ(exits.waitFor(1).size(), 1u);
    ::close(release);
}

TEST(ActionRunner, unknownCommandStillRunsTheShell) {
    Exits exits;
    ActionRunner runner(0, {.shell = "/bin/sh", .onExit = exits.handler()});
    EXPECT_EQ(runner.run(action("quorl-no-such-command-here 2>/dev/null"), "k", object(), 1), Result::ran);
    auto ended = exits.waitFor(1);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(WEXITSTATUS(ended[0].second), 127);
}

TEST(ActionRunner, failedLaunchIsReportedAndStillStartsTheCooldown) {
    ActionRunner runner(5, {.shell = "/nonexistent/sh", .onExit = {}});
    EXPECT_EQ(runner.run(action("true"), "k", object(), 1), Result::launchFailed);
    EXPECT_EQ(runner.run(action("true"), "k", object(), 2), Result::rateLimited);
}

TEST(CooldownTable, entriesBeyondTheLimitArePrunedOnceTheyNoLongerBlock) {
    CooldownTable table(10);
    for (int i = 0; i < 1023; ++i) table.record("old" + std::to_string(i), 0);
    table.record("recent", 15);
    EXPECT_EQ(table.size(), 1024u);  // at the limit: nothing pruned yet
    EXPECT_TRUE(table.isCoolingDown("old0", 9.99));

    table.record("new", 20);

    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(table.isCoolingDown("recent", 20));
    EXPECT_TRUE(table.isCoolingDown("new", 29.99));
    EXPECT_FALSE(table.isCoolingDown("new", 30));
    EXPECT_FALSE(table.isCoolingDown("old0", 20));
}

}  // namespace
