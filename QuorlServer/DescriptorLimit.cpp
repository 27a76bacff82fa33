/*
 * Reads and raises RLIMIT_NOFILE through getrlimit and setrlimit, and counts open descriptors by
 * listing /proc/self/fd. A failed read yields 0 rather than an error.
 */
#include "QuorlServer/DescriptorLimit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "QuorlServer/Log.h"

namespace quorl::server {

namespace {

std::size_t asSize(rlim_t value) {
    // An unlimited value becomes the largest size_t, so a caller comparing against it sees no cap.
    return value == RLIM_INFINITY ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(value);
}

}  // namespace

std::size_t DescriptorLimit::raise() {
    rlimit limit{};
    // A failed read reports 0, and nothing is attempted.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            Log::warning("limits", std::string("cannot raise the descriptor limit: ") + std::strerror(errno));
            // Reports the limit still in force, not the one that was refused.
            limit.rlim_cur = before;
        }
    }
    return asSize(limit.rlim_cur);
}

std::size_t DescriptorLimit::soft() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    return asSize(limit.rlim_cur);
}

std::size_t DescriptorLimit::openNow() {
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir("/proc/self/fd"), ::closedir);
    if (!folder) return 0;
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(folder.get())) {
        // Skips "." and "..". Where /proc/self/fd cannot be opened, the result is 0.
        if (entry->d_name[0] != '.') ++count;
    }
    // The folder's own descriptor was counted too.
    return count > 0 ? count - 1 : 0;
}

}  // namespace quorl::server
