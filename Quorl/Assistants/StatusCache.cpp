/*
 * Reuses the last computed status while the bytes' size and hash and the entry's command and token
 * all match. The first call has nothing noted yet, so it always computes.
 */
#include "Quorl/Assistants/StatusCache.h"

namespace quorl::app {

MCPStatus StatusCache::statusOf(std::string_view bytes, const MCPServerEntry& entry,
                                const std::function<MCPStatus()>& compute) {
    const std::size_t hash = std::hash<std::string_view>()(bytes);
    if (status_ && size_ == bytes.size() && hash_ == hash && command_ == entry.command.native() &&
        token_ == entry.token) {
        return *status_;
    }
    MCPStatus status = compute();
    size_ = bytes.size();
    hash_ = hash;
    command_ = entry.command.native();
    token_ = entry.token;
    status_ = status;
    return status;
}

}  // namespace quorl::app
