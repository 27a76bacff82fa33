// Whole-file reads and writes of files this program keeps (the hub's state, the application's settings
// and secrets). A write goes to a temporary file created 0600 in the same folder and is then renamed
// over the target, so a reader finds the old or the new complete file, never a part of one. Stateless;
// safe from any thread. Every descriptor is close-on-exec, so a command started meanwhile inherits none
// of them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "Platform/Files/Result.h"

namespace quorl::files {

class AtomicFile {
  public:
    // durable: the bytes reach the disk before the rename, and the rename before write() returns. It
    // costs a few milliseconds, so files rewritten on every live-data push use none.
    enum class Sync { none, durable };

    // Replaces the file at `path` with `bytes`; the new file has the permission bits `mode`. On
    // failure the previous file is untouched and no temporary file is left behind. A symbolic link at
    // `path` is replaced, not followed.
    static std::error_code write(const std::filesystem::path& path, std::string_view bytes, Sync sync,
                                 mode_t mode = 0600);

    // Creates the folder and every missing folder above it with mode 0700 (folders that exist are left
    // as they are). Succeeds when the folder exists afterwards.
    static std::error_code createFolder(const std::filesystem::path& path);

    // The whole file; a missing file fails with std::errc::no_such_file_or_directory.
    static Result<std::string, std::error_code> read(const std::filesystem::path& path);

    // Renames a file that could not be used to "NAME.corrupt-UNIXTIME" ("-2", "-3" ... appended while
    // that name is taken), so the next write cannot destroy what it held. Returns the new path.
    static Result<std::filesystem::path, std::error_code> setAside(const std::filesystem::path& path,
                                                                   std::int64_t unixTime);
};

}  // namespace quorl::files
