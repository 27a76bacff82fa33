// The process's limit on open descriptors. A program that runs the hub raises the soft limit to the hard
// one at start, so the hub's own connection caps, not the session's default of often 1,024, decide how
// many phones, streams and files it can hold; the hub then sizes those caps from what is left.
// Stateless; safe from any thread.
#pragma once

#include <cstddef>

namespace quorl::server {

class DescriptorLimit {
  public:
    // Raises the soft limit to the hard one. Returns the soft limit after the attempt; a failure is
    // logged and leaves the limit as it was.
    static std::size_t raise();
    // The soft limit now.
    static std::size_t soft();
    // How many descriptors the process has open now.
    static std::size_t openNow();
};

}  // namespace quorl::server
