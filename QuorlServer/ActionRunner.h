// Runs a widget's desktop-side action: its shell command, with the call's arguments in the environment,
// at most once per cooldown for each caller-chosen key. No route of the hub creates or calls it.
//
// Threading: one mutex per run() (check, record and launch are one turn). run() returns once the process
// has started and never waits for it; a detached thread per process waits for it, so no zombie stays
// behind, and no SIGCHLD handler is installed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "QuorlKit/Json/JSONValue.h"
#include "QuorlKit/Models/Action.h"
#include "QuorlServer/CooldownTable.h"

namespace quorl::server {

class ActionRunner {
  public:
    enum class Result { ran, rateLimited, badArgs, launchFailed };

    // Called on the reaping thread once a started process has ended, with its wait status.
    using ExitHandler = std::function<void(pid_t pid, int waitStatus)>;

    struct Options {
        std::string shell = "/bin/sh";  // tests point it elsewhere to make the launch fail
        ExitHandler onExit;
    };

    explicit ActionRunner(double minInterval);
    ActionRunner(double minInterval, Options options);

    // Starts `/bin/sh -c COMMAND` with QUORL_ARGS (the arguments as compact JSON) and QUORL_ACTION_ID
    // added to the environment, unless the key ran less than minInterval seconds ago or the arguments
    // are not an object with allowed keys.
    Result run(const kit::ActionDefinition& action, const std::string& key, const kit::JSONValue& args,
               double now);

  private:
    static bool argumentsAllowed(const kit::ActionDefinition& action, const kit::JSONValue& args);
    bool launch(const kit::ActionDefinition& action, const std::string& argsJson);

    std::mutex mutex_;
    const Options options_;
    CooldownTable lastRun_;
};

}  // namespace quorl::server
