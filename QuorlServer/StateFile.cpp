/*
 * Thin wrappers over the platform file helpers for the hub's state files. read returns the bytes,
 * an empty optional for a missing file, or an error description; setAside renames an unusable file
 * and logs the outcome. Neither keeps state.
 */
#include "QuorlServer/StateFile.h"

#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/RegularFile.h"
#include "QuorlServer/Log.h"

namespace quorl::server::StateFile {

using files::AtomicFile;
using files::RegularFile;

kit::Result<std::optional<std::string>, std::string> read(const std::filesystem::path& path,
                                                          std::size_t maxBytes) {
    auto bytes = RegularFile::read(path, maxBytes, RegularFile::Links::refuse);
    if (bytes) return std::optional(std::move(*bytes));
    // A missing file is not an error, so nothing gets set aside and the caller starts empty.
    if (bytes.error().kind == RegularFile::Error::Kind::missing) return std::optional<std::string>();
    return bytes.error().description();
}

void setAside(const std::filesystem::path& path, std::int64_t unixTime, std::string_view category,
              std::string_view problem, std::string_view startingWith) {
    auto kept = AtomicFile::setAside(path, unixTime);
    // The line is logged whether or not the rename worked; on failure it carries the rename error
    // instead of the new name.
    Log::error(category, path.filename().string() + " could not be used (" + std::string(problem) + "); " +
                             (kept ? "kept as " + kept->filename().string()
                                   : "could not be renamed: " + kept.error().message()) +
                             "; " + std::string(startingWith));
}

}  // namespace quorl::server::StateFile
