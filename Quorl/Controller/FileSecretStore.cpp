#include "Quorl/Controller/FileSecretStore.h"

#include <cerrno>
#include <ctime>
#include <system_error>

#include <unistd.h>

#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/RegularFile.h"
#include "QuorlServer/Log.h"

namespace quorl::app {

namespace {

constexpr std::string_view kLog = "controller";

using files::RegularFile;
using kit::QuorlKeychain::LookupResult;

// Keeps what was at the path (it may be someone's only copy) and clears the name for a new value. When
// it cannot be moved, the read fails, so nothing is written over it.
LookupResult setAside(const std::filesystem::path& path, const std::string& problem) {
    auto kept = files::AtomicFile::setAside(path, static_cast<std::int64_t>(std::time(nullptr)));
    if (!kept) {
        server::Log::error(kLog, path.filename().string() + " cannot be used (" + problem +
                                     ") nor renamed: " + kept.error().message());
        return LookupResult::error(problem);
    }
    server::Log::warning(kLog, path.filename().string() + " cannot be used (" + problem + "); kept as " +
                                   kept->filename().string());
    return LookupResult::notFound();
}

}  // namespace

std::filesystem::path FileSecretStore::path(std::string_view account) const {
    return folder_ / (std::string(account) + ".secret");
}

LookupResult FileSecretStore::lookup(std::string_view account) {
    const std::filesystem::path file = path(account);
    auto bytes = RegularFile::read(file, kMaxBytes, RegularFile::Links::refuse);
    if (bytes) return LookupResult::found(std::move(*bytes));
    switch (bytes.error().kind) {
        case RegularFile::Error::Kind::missing:
            return LookupResult::notFound();
        case RegularFile::Error::Kind::notRegular:
        case RegularFile::Error::Kind::tooLarge:
            return setAside(file, bytes.error().description());
        case RegularFile::Error::Kind::unreadable:
            break;
    }
    // A read that failed may come right next time; the file stays as it is.
    return LookupResult::error(file.filename().string() + ": " + bytes.error().description());
}

bool FileSecretStore::store(std::string_view account, std::string_view bytes) {
    if (files::AtomicFile::createFolder(folder_)) return false;
    return !files::AtomicFile::write(path(account), bytes, files::AtomicFile::Sync::durable, 0600);
}

bool FileSecretStore::remove(std::string_view account) {
    return ::unlink(path(account).c_str()) == 0 || errno == ENOENT;
}

}  // namespace quorl::app
