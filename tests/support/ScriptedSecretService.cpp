/*
 * Runs the scripted Secret Service as a child process, with its standard input and output on
 * pipes, and talks to it one line at a time. The constructor spawns it and takes its first output
 * line as the bus address. Each command then writes one line and parses the next line read back as
 * JSON. readLine keeps any bytes past the first newline for the next call. shutDown, run from the
 * destructor or a failed constructor, closes the input, waits for the child to exit, and then
 * closes the output.
 */
#include "tests/support/ScriptedSecretService.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace quorl::test {

namespace {

// Generous: the first answer waits for python and dbus-daemon to start on a loaded machine.
constexpr int kAnswerGuardMs = 20'000;

// Joins with commas and no leading comma, so {"dismiss", "accept"} gives "dismiss,accept" and an
// empty list gives "".
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : ",") + word;
    return text;
}

}  // namespace

ScriptedSecretService::ScriptedSecretService(const Options& options) {
    std::vector<std::string> arguments = {QUORL_SCRIPTED_SECRET_SERVICE};
    if (!options.items.empty()) arguments.insert(arguments.end(), {"--items", options.items.string()});
    if (options.locked) arguments.push_back("--locked");
    if (!options.prompts.empty()) arguments.push_back("--prompts=" + joined(options.prompts));
    std::vector<char*> argv;
    // The pointers point into the strings in arguments, so they are taken only after every
    // argument has been added and while arguments still lives.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int toService[2];
    int fromService[2];
    // With O_CLOEXEC the child keeps only the ends duplicated onto its stdin and stdout, so
    // closing input_ here reaches it as end of input.
    if (::pipe2(toService, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(fromService, O_CLOEXEC) != 0) {
        ::close(toService[0]);
        ::close(toService[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toService[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromService[1], STDOUT_FILENO);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toService[0]);
    ::close(fromService[1]);
    input_ = toService[1];
    output_ = fromService[0];
    // A failed spawn leaves no child, so shutDown must not wait for one.
    if (spawned != 0) pid_ = -1;
    try {
        if (spawned != 0) throw std::runtime_error(std::string("cannot start ") + argv[0]);
        address_ = readLine();
    } catch (...) {
        shutDown();
        throw;
    }
}

ScriptedSecretService::~ScriptedSecretService() {
    shutDown();
}

void ScriptedSecretService::shutDown() {
    if (input_ >= 0) ::close(input_);  // end of input: the service stops and takes its bus down
    input_ = -1;
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    if (output_ >= 0) ::close(output_);
    output_ = -1;
}

nlohmann::json ScriptedSecretService::command(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("cannot write to the scripted Secret Service");
    }
    return nlohmann::json::parse(readLine());
}

std::string ScriptedSecretService::readLine() {
    while (true) {
        const std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            // Bytes after the newline stay buffered for the next call.
            buffered_.erase(0, end + 1);
            return line;
        }
        pollfd ready{output_, POLLIN, 0};
        // A timeout or a poll error both count as no answer within 20 s.
        if (::poll(&ready, 1, kAnswerGuardMs) != 1) {
            throw std::runtime_error("the scripted Secret Service did not answer");
        }
        char chunk[4096];
        const ssize_t count = ::read(output_, chunk, sizeof chunk);
        if (count <= 0) throw std::runtime_error("the scripted Secret Service ended");
        buffered_.append(chunk, static_cast<std::size_t>(count));
    }
}

}  // namespace quorl::test
