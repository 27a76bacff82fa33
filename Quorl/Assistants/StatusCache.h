// The last status a configuration file gave, kept by the file's bytes (their size and hash) and the
// entry it was checked against: the controller checks every 2 s, and an unchanged file then costs a read
// and a hash instead of a parse (4 MiB: about 1 ms instead of 70). Not thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Quorl/Assistants/AssistantConfig.h"

namespace quorl::app {

class StatusCache {
  public:
    // The status noted for these bytes and this entry; otherwise `compute()`, noted for the next call.
    MCPStatus statusOf(std::string_view bytes, const MCPServerEntry& entry,
                       const std::function<MCPStatus()>& compute);

  private:
    std::size_t size_ = 0;
    std::size_t hash_ = 0;
    std::string command_;
    std::string token_;
    std::optional<MCPStatus> status_;
};

}  // namespace quorl::app
