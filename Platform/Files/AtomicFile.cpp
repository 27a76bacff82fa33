/*
 * Implements whole-file reads and writes, folder creation and setting files aside, with
 * FileDescriptor owning each descriptor. write fills a hidden temporary file in the target's
 * folder and renames it over the target. If any step before that rename fails, the temporary file
 * is unlinked. setAside tries numbered names through a rename that refuses to replace an existing
 * file.
 */
#include "Platform/Files/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Platform/Files/FileDescriptor.h"

namespace quorl::files {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// A write may take fewer bytes than asked, so the loop advances past each partial write and
// retries when interrupted.
std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Makes the rename itself durable: without it a crash can bring back the old directory entry.
void syncFolder(const std::filesystem::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen()) ::fsync(dir.get());
}

bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    // When the target name exists this fails with EEXIST. EINVAL means the file system lacks the
    // flag.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // A file system without RENAME_NOREPLACE: only this process names files after itself here.
    std::error_code ignored;
    if (std::filesystem::exists(to, ignored)) {
        // Reporting EEXIST makes setAside try the next numbered name, as the real flag would.
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::error_code AtomicFile::write(const std::filesystem::path& path, std::string_view bytes, Sync sync,
                                  mode_t mode) {
    std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // For "/a/b.json" this gives "/a/.b.json.XXXXXX". Keeping it in the same folder means the
    // rename never crosses file systems.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkostemp creates the file with mode 0600.
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.isOpen()) return lastError();

    std::error_code error;
    // The fchmod is skipped for 0600, the mode the file already has.
    if (mode != 0600 && ::fchmod(file.get(), mode) != 0) error = lastError();
    if (!error) error = writeAll(file.get(), bytes);
    if (!error && sync == Sync::durable && ::fsync(file.get()) != 0) error = lastError();
    // The close result is checked because some file systems report write failures only at close.
    if (!error) error = file.close();
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The folder is synced only after a successful rename, and a failed folder sync is not
    // reported.
    if (sync == Sync::durable) syncFolder(folder);
    return {};
}

std::error_code AtomicFile::createFolder(const std::filesystem::path& path) {
    std::filesystem::path folder;
    for (const auto& part : path) {
        folder /= part;
        // Each iteration adds one component, so every prefix is created in turn. Components that
        // already exist, such as "/", give EEXIST and are passed over.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
    }
    std::error_code error;
    // EEXIST on the last component could be a plain file, so the result is checked explicitly.
    if (!std::filesystem::is_directory(path, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    return error;
}

Result<std::string, std::error_code> AtomicFile::read(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) return lastError();
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (count == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

Result<std::filesystem::path, std::error_code> AtomicFile::setAside(const std::filesystem::path& path,
                                                                    std::int64_t unixTime) {
    const std::string base = path.string() + ".corrupt-" + std::to_string(unixTime);
    constexpr int kMaxAttempts = 100;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        // The first attempt uses the bare name, then "-2" up to "-100". Once all of them are
        // taken, the call fails with file_exists.
        std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (renameWithoutReplacing(path.string(), candidate)) return std::filesystem::path(candidate);
        if (errno != EEXIST) return lastError();
    }
    return std::make_error_code(std::errc::file_exists);
}

}  // namespace quorl::files
