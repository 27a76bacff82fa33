#include "QuorlServer/ActionRunner.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "QuorlServer/Log.h"

extern char** environ;

namespace quorl::server {

namespace {

constexpr std::string_view kArgsVariable = "QUORL_ARGS";
constexpr std::string_view kActionIdVariable = "QUORL_ACTION_ID";

bool definesVariable(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

// The hub's environment with our two variables replaced. Built as a list for posix_spawn: setenv in a
// threaded process would race every other thread's getenv.
std::vector<std::string> childEnvironment(const std::string& argsJson, const std::string& actionId) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (definesVariable(text, kArgsVariable) || definesVariable(text, kActionIdVariable)) continue;
        entries.emplace_back(text);
    }
    entries.push_back(std::string(kArgsVariable) + "=" + argsJson);
    entries.push_back(std::string(kActionIdVariable) + "=" + actionId);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& text : strings) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// How a command starts: with every signal at its default action and none blocked (the hub ignores
// SIGPIPE, and the calling thread may block signals), and with only the standard streams open. Sockets
// and files are opened close-on-exec, but a descriptor some library opened without it must not keep
// the hub's ports or files alive for as long as a command runs either.
class SpawnSettings {
  public:
    SpawnSettings() {
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_init(&fileActions_);
        sigset_t all;
        sigset_t none;
        ::sigfillset(&all);
        ::sigemptyset(&none);
        ::posix_spawnattr_setsigdefault(&attributes_, &all);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        ::posix_spawn_file_actions_addclosefrom_np(&fileActions_, STDERR_FILENO + 1);
    }
    ~SpawnSettings() {
        ::posix_spawn_file_actions_destroy(&fileActions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* fileActions() const { return &fileActions_; }

  private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t fileActions_;
};

void reap(pid_t pid, ActionRunner::ExitHandler onExit) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (onExit) onExit(pid, status);
}

}  // namespace

ActionRunner::ActionRunner(double minInterval) : ActionRunner(minInterval, Options()) {}

ActionRunner::ActionRunner(double minInterval, Options options)
    : options_(std::move(options)), lastRun_(minInterval) {}

ActionRunner::Result ActionRunner::run(const kit::ActionDefinition& action, const std::string& key,
                                       const kit::JSONValue& args, double now) {
    std::lock_guard lock(mutex_);
    if (lastRun_.isCoolingDown(key, now)) return Result::rateLimited;
    if (!argumentsAllowed(action, args)) return Result::badArgs;
    // Recorded before the launch, so a failed launch starts the cooldown too.
    lastRun_.record(key, now);
    auto encoded = args.encoded();
    return launch(action, encoded ? *encoded : "{}") ? Result::ran : Result::launchFailed;
}

bool ActionRunner::argumentsAllowed(const kit::ActionDefinition& action, const kit::JSONValue& args) {
    const auto* object = args.ifObject();
    if (!object) return false;
    if (!action.argKeys) return true;
    return std::all_of(object->begin(), object->end(), [&](const auto& member) {
        return std::find(action.argKeys->begin(), action.argKeys->end(), member.first) !=
               action.argKeys->end();
    });
}

bool ActionRunner::launch(const kit::ActionDefinition& action, const std::string& argsJson) {
    std::vector<std::string> arguments{options_.shell, "-c", action.command};
    std::vector<std::string> environment = childEnvironment(argsJson, action.actionId);
    auto argv = pointers(arguments);
    auto envp = pointers(environment);
    const SpawnSettings settings;
    pid_t pid = 0;
    if (::posix_spawn(&pid, options_.shell.c_str(), settings.fileActions(), settings.attributes(),
                      argv.data(), envp.data()) != 0)
        return false;
    try {
        std::thread(reap, pid, options_.onExit).detach();
    } catch (const std::system_error& error) {
        // The command runs all the same; only its exit stays unread.
        Log::warning("action", std::string("no thread to reap the process: ") + error.what());
    }
    return true;
}

}  // namespace quorl::server
