// The soft limit on open descriptors raised to the hard one at start, so the hub's own connection caps,
// not the default of 1,024, decide how many phones, streams and files it can hold.
#pragma once

namespace quorl::app {

// The soft limit after the attempt; a failure is logged and leaves the limit as it was.
long raiseDescriptorLimit();

}  // namespace quorl::app
