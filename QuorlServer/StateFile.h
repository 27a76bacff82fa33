// Loading the hub's state files ("widgets.json", "pairings.json"): read only when it is a regular file
// (a link in the last component is refused) within a size cap, and when it cannot be used, renamed to
// "NAME.corrupt-UNIXTIME" and logged, so that starting empty never lets the next save destroy it.
// Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlKit/Json/Result.h"

namespace quorl::server::StateFile {

// The file's bytes, nothing when there is no file, or why it cannot be used.
kit::Result<std::optional<std::string>, std::string> read(const std::filesystem::path& path,
                                                          std::size_t maxBytes);

// Sets the file aside and logs `problem` under `category`, ending with `startingWith` ("starting with
// no widgets").
void setAside(const std::filesystem::path& path, std::int64_t unixTime, std::string_view category,
              std::string_view problem, std::string_view startingWith);

}  // namespace quorl::server::StateFile
