#include "Quorl/Controller/DataFolder.h"

#include <QStandardPaths>

#include <system_error>

#include "Platform/Files/AtomicFile.h"

namespace quorl::app {

std::filesystem::path ensurePrivateDirectory(const std::filesystem::path& folder) {
    // Every folder made here is 0700, $XDG_DATA_HOME too when it is missing, as the XDG base directory
    // rules ask; folders that exist keep their mode, except our own.
    files::AtomicFile::createFolder(folder);
    std::error_code error;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    return folder;
}

std::filesystem::path appSupportDirectory() {
    auto base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    return ensurePrivateDirectory(std::filesystem::path(base) / "Quorl");
}

}  // namespace quorl::app
