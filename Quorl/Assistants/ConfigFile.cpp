/*
 * Shared file handling for the assistants' configurations. read and load cap the size at maxBytes
 * and follow links, and load treats a missing file as one without text. replace writes only when
 * the text differs, and refuse logs each rejected change. write resolves symbolic links first, so
 * the file a link points at is replaced and the link stays, and it keeps that file's permission
 * bits, using 0600 for a new file.
 */
#include "Quorl/Assistants/ConfigFile.h"

#include <sys/stat.h>

#include "Platform/Files/AtomicFile.h"
#include "QuorlServer/Log.h"

namespace quorl::app {

using files::AtomicFile;
using files::RegularFile;

Result<std::string, RegularFile::Error> ConfigFile::read(const std::filesystem::path& path) {
    return RegularFile::read(path, maxBytes, RegularFile::Links::follow);
}

kit::Result<ConfigFile::Contents, std::string> ConfigFile::load(const std::filesystem::path& path) {
    auto bytes = read(path);
    if (bytes) return Contents{std::move(*bytes)};
    // Only a missing file loads as empty; any other read error stops the change with its
    // description.
    if (bytes.error().kind == RegularFile::Error::Kind::missing) return Contents{};
    return "cannot read it: " + bytes.error().description();
}

ConfigEdit ConfigFile::replace(const std::filesystem::path& path, const Contents& old,
                               std::string_view text) {
    // Equal text means no write, so an install or remove that changes nothing leaves the file
    // untouched and reports unchanged.
    if (old.text == text) return ConfigEdit::unchanged;
    if (auto error = write(path, text)) return refuse(path, "cannot write it: " + error.message());
    return ConfigEdit::written;
}

ConfigEdit ConfigFile::refuse(const std::filesystem::path& path, std::string_view reason) {
    server::Log::warning("mcp", path.string() + " left as it was: " + std::string(reason));
    return ConfigEdit::refused;
}

std::error_code ConfigFile::write(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path target = linkTarget(path);
    mode_t mode = 0600;
    struct stat info {};
    // Only the permission bits are kept; target is already resolved, so these are the linked
    // file's bits.
    if (::stat(target.c_str(), &info) == 0) mode = info.st_mode & 0777;
    if (target.has_parent_path()) {
        // Creates the parent folder when it is missing, such as .codex on a first Codex install.
        if (auto error = AtomicFile::createFolder(target.parent_path())) return error;
    }
    // Writing to the resolved target rather than to path keeps a linked configuration a link.
    return AtomicFile::write(target, bytes, AtomicFile::Sync::durable, mode);
}

std::filesystem::path ConfigFile::linkTarget(std::filesystem::path path) {
    // As many as the kernel follows. A loop of links cannot be read, so no change is ever written to one.
    constexpr int kMaxLinks = 40;
    for (int link = 0; link < kMaxLinks; ++link) {
        std::error_code error;
        // Stops at the first path that is not a link, including one that does not exist.
        if (!std::filesystem::is_symlink(path, error)) break;
        std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) break;
        // A relative target is relative to the link's folder: /h/.claude.json -> dots/claude.json
        // resolves to /h/dots/claude.json.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

}  // namespace quorl::app
