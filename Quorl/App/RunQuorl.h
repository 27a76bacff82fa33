// The program: one Quorl per session (a second launch shows the first one's window and exits 0),
// SIGTERM and SIGINT ending it after a graceful hub stop (exit status 0), the window shown at start.
#pragma once

#include "Quorl/App/QuorlApp.h"

namespace quorl::app {

// Environment variable naming a PNG file that receives pictures of the window (see WindowScreenshots).
inline constexpr char kScreenshotVariable[] = "QUORL_SCREENSHOT";

int runQuorl(int argc, char** argv, const ContentFactory& content);

}  // namespace quorl::app
