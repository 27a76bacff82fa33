// Runs an external program (curl, openssl, node) to completion and captures what it printed.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorl::http::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when it could not be started or was killed
    std::string out;
    std::string err;
};

// `argv[0]` is looked up in PATH. The run is cut off after `timeoutSeconds` (a generous bound against a
// hang, never a pacing), which reads as a failure. `input` is written to the program's stdin.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = {},
                         const std::vector<std::pair<std::string, std::string>>& environment = {},
                         int timeoutSeconds = 60);

}  // namespace quorl::http::test
