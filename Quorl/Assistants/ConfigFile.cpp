#include "Quorl/Assistants/ConfigFile.h"

#include <sys/stat.h>

#include "QuorlServer/AtomicFile.h"

namespace quorl::app {

using server::AtomicFile;
using server::RegularFile;

kit::Result<std::string, RegularFile::Error> ConfigFile::read(const std::filesystem::path& path) {
    return RegularFile::read(path, maxBytes, RegularFile::Links::follow);
}

std::error_code ConfigFile::write(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path target = linkTarget(path);
    mode_t mode = 0600;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) mode = info.st_mode & 0777;
    if (target.has_parent_path()) {
        if (auto error = AtomicFile::createFolder(target.parent_path())) return error;
    }
    return AtomicFile::write(target, bytes, AtomicFile::Sync::durable, mode);
}

std::filesystem::path ConfigFile::linkTarget(std::filesystem::path path) {
    constexpr int kMaxLinks =
        40;  // as the kernel allows (a loop of links cannot be read, so is never written)
    for (int link = 0; link < kMaxLinks; ++link) {
        std::error_code error;
        if (!std::filesystem::is_symlink(path, error)) break;
        std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

}  // namespace quorl::app
