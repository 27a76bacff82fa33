#include "Quorl/Controller/DataFolder.h"

#include <QStandardPaths>

#include <system_error>

namespace quorl::app {

std::filesystem::path ensurePrivateDirectory(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    return folder;
}

std::filesystem::path appSupportDirectory() {
    auto base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    return ensurePrivateDirectory(std::filesystem::path(base) / "Quorl");
}

}  // namespace quorl::app
