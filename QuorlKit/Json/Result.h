// A value or the error that prevented it (see Platform/Files/Result.h, where the one definition lives).
#pragma once

#include "Platform/Files/Result.h"

namespace quorl::kit {

using quorl::Result;

}  // namespace quorl::kit
