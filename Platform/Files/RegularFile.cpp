#include "Platform/Files/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Platform/Files/FileDescriptor.h"

namespace quorl::files {

namespace {

using Error = RegularFile::Error;
using Kind = RegularFile::Error::Kind;

Error systemError(bool refusingLinks) {
    int code = errno;
    Kind kind = Kind::unreadable;
    if (code == ENOENT) kind = Kind::missing;
    if (code == ELOOP && refusingLinks) kind = Kind::notRegular;
    return {kind, {code, std::generic_category()}};
}

// Reads until end of file or until more than maxBytes arrived. /proc and /sys report a size of 0 or
// 4096 whatever they hold, so the size only sets the first buffer.
Result<std::string, Error> readAtMost(int fd, std::size_t reportedSize, std::size_t maxBytes) {
    std::string bytes(std::min(maxBytes + 1, std::max<std::size_t>(reportedSize + 1, 4096)), '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > maxBytes) return Error{Kind::tooLarge, {}};
            bytes.resize(std::min(maxBytes + 1, bytes.size() * 2));
        }
        ssize_t count = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (count < 0) {
            if (errno == EINTR) continue;
            return systemError(false);
        }
        if (count == 0) break;
        used += static_cast<std::size_t>(count);
    }
    if (used > maxBytes) return Error{Kind::tooLarge, {}};
    bytes.resize(used);
    return bytes;
}

}  // namespace

std::string RegularFile::Error::description() const {
    switch (kind) {
        case Kind::missing:
            return "missing";
        case Kind::notRegular:
            return "not a regular file";
        case Kind::tooLarge:
            return "larger than the limit";
        case Kind::unreadable:
            break;
    }
    return code.message();
}

Result<std::string, RegularFile::Error> RegularFile::read(const std::filesystem::path& path,
                                                          std::size_t maxBytes, Links links) {
    const bool refuseLinks = links == Links::refuse;
    // Look before opening: opening some devices has effects of its own (a tape rewinds on close).
    struct stat info {};
    if ((refuseLinks ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info)) != 0) {
        return systemError(refuseLinks);
    }
    if (!S_ISREG(info.st_mode)) return Error{Kind::notRegular, {}};

    // The name may have been replaced since: O_NONBLOCK keeps a FIFO put there from blocking the open,
    // and fstat checks what was actually opened.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (refuseLinks ? O_NOFOLLOW : 0);
    FileDescriptor file(::open(path.c_str(), flags));
    if (!file.isOpen()) return systemError(refuseLinks);
    if (::fstat(file.get(), &info) != 0) return systemError(false);
    if (!S_ISREG(info.st_mode)) return Error{Kind::notRegular, {}};
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        return Error{Kind::tooLarge, {}};
    }
    return readAtMost(file.get(), static_cast<std::size_t>(info.st_size), maxBytes);
}

}  // namespace quorl::files
