// Reading and writing an assistant's configuration file, which the assistant itself also rewrites.
// Read: only a regular file within the size limit (a link is followed). Write: atomic (a temporary file in
// the target's folder, synced, then renamed over it); a link is written through to the file it names;
// an existing file keeps its permission bits, a new one is 0600 (it holds the write token). A change
// that is refused is logged (category "mcp"). Stateless.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "Platform/Files/RegularFile.h"
#include "Quorl/Assistants/AssistantConfig.h"
#include "QuorlKit/Json/Result.h"

namespace quorl::app {

class ConfigFile {
  public:
    // An assistant's file grows with its own state; far beyond this it is not a configuration file.
    static constexpr std::size_t maxBytes = 64 << 20;

    struct Contents {
        std::optional<std::string> text;  // nullopt: there is no file
    };

    static Result<std::string, files::RegularFile::Error> read(const std::filesystem::path& path);
    // The file's bytes, or why a file that exists cannot be used.
    static kit::Result<Contents, std::string> load(const std::filesystem::path& path);
    // Creates the file's folder (0700) when it is missing.
    static std::error_code write(const std::filesystem::path& path, std::string_view bytes);

    // Writes `text` unless the file already holds it; a failed write is refused.
    static ConfigEdit replace(const std::filesystem::path& path, const Contents& old, std::string_view text);
    // Logs why the file was left as it was.
    static ConfigEdit refuse(const std::filesystem::path& path, std::string_view reason);

    // The file a chain of symbolic links at `path` ends at (`path` itself when it is no link).
    static std::filesystem::path linkTarget(std::filesystem::path path);
};

}  // namespace quorl::app
