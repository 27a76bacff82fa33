// The application's data folder, $XDG_DATA_HOME/Quorl (~/.local/share/Quorl): the widget store, the
// paired phones and the usage history. It holds secrets, so it is kept at mode 0700.
#pragma once

#include <filesystem>

namespace quorl::app {

// Creates the folder and its missing parents, each 0700, and sets the folder itself to 0700; a failure
// is ignored and the path returned all the same, so the services start empty and their writes fail.
std::filesystem::path ensurePrivateDirectory(const std::filesystem::path& folder);

// ensurePrivateDirectory of $XDG_DATA_HOME/Quorl, on every call.
std::filesystem::path appSupportDirectory();

}  // namespace quorl::app
