/*
 * Runs a program under coreutils `timeout` via posix_spawnp, feeds `input` to its stdin and
 * collects its stdout and stderr through three pipes. The child gets the inherited environment
 * plus the given pairs, with the pipe ends duplicated onto descriptors 0, 1 and 2. The whole input
 * is written and stdin closed before any output is read. A poll loop then drains both output pipes
 * until each reaches end of file, and waitpid turns the status into exitCode. A failure to make
 * the pipes or to spawn returns the default result, with exitCode -1.
 */
#include "tests/Platform/Http/Support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace quorl::http::test {

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         int timeoutSeconds) {
    ProcessResult result;
    // coreutils' timeout ends a hung child; the bound is far above any normal run.
    std::vector<std::string> command = {"timeout", "-k", "5", std::to_string(timeoutSeconds)};
    // Example: argv {"curl", "-sS"} with timeoutSeconds 60 runs "timeout -k 5 60 curl -sS"; -k 5
    // sends KILL if the child still lives 5 s after the first signal.
    command.insert(command.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    // args points into the strings of `command`, which must stay alive and unchanged until the
    // spawn.
    for (auto& arg : command) args.push_back(arg.data());
    args.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    // The extra pairs are appended after the inherited entries rather than replacing them.
    for (const auto& [key, value] : environment) envStrings.push_back(key + "=" + value);
    std::vector<char*> env;
    for (auto& entry : envStrings) env.push_back(entry.data());
    env.push_back(nullptr);

    int in[2], out[2], err[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; dup2 onto 0, 1 and 2 gives
    // descriptors without that flag, so only those survive the exec.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid;
    // `timeout` is found in PATH here, and `timeout` in turn looks up argv[0].
    const int spawned = posix_spawnp(&pid, "timeout", &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while out[1] or err[1] stays open here, the reads
    // below never see end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return result;
    }
    std::size_t written = 0;
    while (written < input.size()) {
        ssize_t n = write(in[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // Closing stdin gives the child end of file on its input.
    close(in[1]);

    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR count as readable, so the read returns 0 or an error and the
            // pipe is retired; poll ignores entries whose fd is -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // This is the status of `timeout` itself, which exits with 124 when the bound expired; -1 when
    // it did not exit normally.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace quorl::http::test
