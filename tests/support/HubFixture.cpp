/*
 * Starts the hub-fixture program as a child with pipes on its stdin and stdout, then reads the
 * JSON ready line it prints to learn its ports, tokens and certificate. Each command is one line
 * written to the child's stdin, answered by one JSON line that readLine extracts from buffered_.
 * stop() closes stdin, waits up to 10 s for the child to exit, kills it otherwise, and caches the
 * exit status so the destructor and later calls repeat it.
 */
#include "tests/support/HubFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

// Passed to posix_spawn so the hub inherits this process's environment.
extern char** environ;

namespace quorl::test {
namespace {

std::filesystem::path fixtureExecutable() {
    // Resolves the test binary's own path on Linux, so the hub binary is found beside it whatever
    // the working directory.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "hub-fixture";
}

}  // namespace

HubFixture::HubFixture(const std::filesystem::path& dir, const std::vector<std::string>& extraArguments) {
    const std::filesystem::path executable = fixtureExecutable();
    if (!std::filesystem::exists(executable)) {
        throw std::runtime_error(executable.string() + " does not exist: build the hub-fixture target");
    }
    int input[2];
    int output[2];
    // Close-on-exec keeps the pipe ends out of the hub; the dup2'd copies on stdin and stdout are
    // new descriptors without the flag, so only they survive exec.
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);

    std::vector<std::string> arguments = {executable.string(), "--dir", dir.string()};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    // data() gives the mutable char* that posix_spawn wants; `arguments` must outlive the call.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    // The child's ends are closed in the parent, so closing toHub_ gives the hub EOF, and reads on
    // fromHub_ end when the hub exits.
    toHub_ = input[1];
    fromHub_ = output[0];
    if (spawned != 0) {
        // Marks the hub as never started, so the destructor's stop() returns -1 without waiting.
        pid_ = -1;
        ::close(toHub_);
        ::close(fromHub_);
        throw std::runtime_error("cannot start " + executable.string());
    }
    try {
        nlohmann::json ready = nlohmann::json::parse(readLine());
        port_ = ready.at("port").get<std::uint16_t>();
        adminPort_ = ready.at("adminPort").get<std::uint16_t>();
        writeToken_ = ready.at("writeToken").get<std::string>();
        fingerprint_ = ready.at("fingerprint").get<std::string>();
        certificatePEM_ = ready.at("certificatePEM").get<std::string>();
    } catch (...) {
        // A throwing constructor runs no destructor, so the started hub is stopped here before the
        // error leaves.
        stop();
        throw;
    }
}

HubFixture::~HubFixture() {
    stop();
}

std::string HubFixture::readLine() {
    while (true) {
        std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            // Bytes after the newline stay in buffered_ for the next call.
            buffered_.erase(0, end + 1);
            return line;
        }
        pollfd ready{fromHub_, POLLIN, 0};
        // poll returns 0 on time-out and -1 on error; both fail here.
        if (::poll(&ready, 1, 10'000) != 1)
            throw std::runtime_error("hub-fixture did not answer within 10 s");
        char chunk[4096];
        ssize_t count = ::read(fromHub_, chunk, sizeof chunk);
        // A read of 0 means the hub closed its stdout.
        if (count <= 0) throw std::runtime_error("hub-fixture ended its output");
        buffered_.append(chunk, static_cast<std::size_t>(count));
    }
}

nlohmann::json HubFixture::command(const std::string& line) {
    std::string text = line + "\n";
    // A short write counts as a failure rather than being retried.
    if (::write(toHub_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("cannot write to hub-fixture");
    }
    return nlohmann::json::parse(readLine());
}

std::string HubFixture::pairingToken() {
    return command("pairing-token").at("pairingToken").get<std::string>();
}

bool HubFixture::waitForConnectedCount(int count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 2 ms; each round trip is a full command and answer.
    while (command("connected-count").at("connectedCount").get<int>() != count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int HubFixture::stop() {
    if (exitStatus_) return *exitStatus_;
    // A hub that never started reports -1 and caches it.
    if (pid_ < 0) return *(exitStatus_ = -1);
    ::close(toHub_);  // EOF on stdin: the hub shuts down gracefully
    // waitpid runs on another thread so the wait can be bounded; it retries while a signal
    // interrupts it.
    auto exited = std::async(std::launch::async, [pid = pid_] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    });
    int status;
    if (exited.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
        status = exited.get();
        // A hub killed by a signal also reports -1.
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        ::kill(pid_, SIGKILL);
        // After SIGKILL, waiting again reaps the child, so no zombie remains.
        exited.get();
        exitStatus_ = -1;
    }
    ::close(fromHub_);
    return *exitStatus_;
}

}  // namespace quorl::test
