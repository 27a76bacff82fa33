// Reading and writing an assistant's configuration file, which the assistant itself also rewrites.
// Read: only a regular file within the size limit (a link is followed). Write: atomic (a temporary file in
// the target's folder, synced, then renamed over it); a link is written through to the file it names;
// an existing file keeps its permission bits, a new one is 0600 (it holds the write token). Stateless.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "QuorlKit/Json/Result.h"
#include "QuorlServer/RegularFile.h"

namespace quorl::app {

class ConfigFile {
  public:
    // An assistant's file grows with its own state; far beyond this it is not a configuration file.
    static constexpr std::size_t maxBytes = 64 << 20;

    static kit::Result<std::string, server::RegularFile::Error> read(const std::filesystem::path& path);
    // Creates the file's folder (0700) when it is missing.
    static std::error_code write(const std::filesystem::path& path, std::string_view bytes);

    // The file a chain of symbolic links at `path` ends at (`path` itself when it is no link).
    static std::filesystem::path linkTarget(std::filesystem::path path);
};

}  // namespace quorl::app
