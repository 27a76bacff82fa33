// Reads a file only when it is a regular file of at most a given size, for files that someone else
// may have replaced: a FIFO, a device or /dev/zero behind a link is refused without blocking or reading
// without end, and a file that grows past the limit while it is read is caught. Stateless; safe from
// any thread; the descriptor is close-on-exec.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "Platform/Files/Result.h"

namespace quorl::files {

class RegularFile {
  public:
    // follow: a symbolic link is read through to its target (checked like any file). refuse: a link in
    // the last path component fails as notRegular.
    enum class Links { follow, refuse };

    struct Error {
        enum class Kind { missing, notRegular, tooLarge, unreadable };
        Kind kind;
        std::error_code code;  // the system's error where there was one

        // "missing", "not a regular file", "larger than the limit", or the system's text.
        std::string description() const;
    };

    static Result<std::string, Error> read(const std::filesystem::path& path, std::size_t maxBytes,
                                           Links links);
};

}  // namespace quorl::files
