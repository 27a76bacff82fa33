// The data folder and the folders made on the way to it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Quorl/Controller/DataFolder.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace quorl::app {
namespace {

namespace fs = std::filesystem;

// Under the usual umask a missing $XDG_DATA_HOME would otherwise be made 0755.
TEST(DataFolder, everyFolderMadeIsPrivateAndOthersKeepTheirMode) {
    const mode_t oldMask = ::umask(022);
    test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path data = dir / "missing" / "share";
    EXPECT_EQ(ensurePrivateDirectory(data / "Quorl"), data / "Quorl");
    EXPECT_EQ(test::fileMode(dir / "missing"), 0700u);
    EXPECT_EQ(test::fileMode(data), 0700u);
    EXPECT_EQ(test::fileMode(data / "Quorl"), 0700u);
    EXPECT_EQ(test::fileMode(dir.path()), 0755u);

    // An existing $XDG_DATA_HOME keeps its mode; the data folder itself is put right.
    fs::permissions(data, fs::perms(0755));
    fs::permissions(data / "Quorl", fs::perms(0755));
    ensurePrivateDirectory(data / "Quorl");
    EXPECT_EQ(test::fileMode(data), 0755u);
    EXPECT_EQ(test::fileMode(data / "Quorl"), 0700u);
    ::umask(oldMask);
}

}  // namespace
}  // namespace quorl::app
