/*
 * Raises the process's soft open-file limit to its hard limit and returns the soft limit in force
 * afterwards, or -1 when the limits cannot be read.
 */
#include "Quorl/App/DescriptorLimit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "QuorlServer/Log.h"

namespace quorl::app {

long raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            server::Log::warning("limits",
                                 std::string("cannot raise the descriptor limit: ") + std::strerror(errno));
            // Restores the old value so the number returned matches the limit still in force.
            limit.rlim_cur = before;
        }
    }
    return static_cast<long>(limit.rlim_cur);
}

}  // namespace quorl::app
