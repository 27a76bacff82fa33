/*
 * Tests that AtomicFile writes replace a whole file with the mode asked for and leave no temporary
 * entry beside it. They also cover private creation of missing folders, reads that tell a missing
 * path from an unreadable one, and setting a damaged file aside without overwriting earlier
 * copies.
 */
#include "Platform/Files/AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using namespace quorl::files;
using quorl::test::fileMode;
using quorl::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::size_t entryCount(const fs::path& folder) {
    // Tests compare this count to prove no temporary file was left in the folder.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, writeReplacesTheWholeFileOwnerOnly) {
    TempDir folder;
    auto file = folder / "state.json";
    // The old content is longer and the old mode is 0644, so the write must replace both entirely.
    std::ofstream(file) << "a much longer previous content";
    fs::permissions(file, fs::perms(0644));
    for (auto sync : {AtomicFile::Sync::none, AtomicFile::Sync::durable}) {
        // The explicit length keeps the embedded NUL, so both write and read must carry binary
        // bytes.
        std::string bytes("new\0bytes", 9);
        ASSERT_FALSE(AtomicFile::write(file, bytes, sync));
        auto read = AtomicFile::read(file);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(*read, bytes);
        // 0600 is the mode given when none is asked for.
        EXPECT_EQ(fileMode(file), 0600u);
        EXPECT_EQ(entryCount(folder.path()), 1u);
    }
}

TEST(AtomicFile, writeGivesTheModeAskedFor) {
    TempDir folder;
    auto file = folder / "config";
    ::umask(022);
    // Each write replaces the previous file, so the resulting mode follows the request, not the
    // file before it.
    for (unsigned mode : {0644u, 0640u, 0600u}) {
        ASSERT_FALSE(AtomicFile::write(file, "x", AtomicFile::Sync::none, static_cast<mode_t>(mode)));
        EXPECT_EQ(fileMode(file), mode);
    }
}

TEST(AtomicFile, createFolderMakesEveryMissingFolderPrivate) {
    TempDir folder;
    fs::create_directory(folder / "existing");
    fs::permissions(folder / "existing", fs::perms(0755));
    ::umask(022);
    ASSERT_FALSE(AtomicFile::createFolder(folder / "existing" / "share" / "Quorl"));
    EXPECT_EQ(fileMode(folder / "existing"), 0755u);
    EXPECT_EQ(fileMode(folder / "existing" / "share"), 0700u);
    EXPECT_EQ(fileMode(folder / "existing" / "share" / "Quorl"), 0700u);
    EXPECT_FALSE(AtomicFile::createFolder(folder / "existing" / "share" / "Quorl"));  // again: nothing to do

    std::ofstream(folder / "file") << "x";
    // Both an existing file and a file used as a parent give not_a_directory.
    EXPECT_EQ(AtomicFile::createFolder(folder / "file"), std::errc::not_a_directory);
    EXPECT_EQ(AtomicFile::createFolder(folder / "file" / "below"), std::errc::not_a_directory);
}

TEST(AtomicFile, failedWriteReportsAndLeavesNothing) {
    TempDir folder;
    auto error = AtomicFile::write(folder / "missing" / "state.json", "x", AtomicFile::Sync::durable);
    // write does not create a missing parent folder.
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);

    // The target is a non-empty folder: the rename fails, the old entry and the folder stay as they were.
    fs::create_directories(folder / "busy" / "inside");
    error = AtomicFile::write(folder / "busy", "x", AtomicFile::Sync::none);
    EXPECT_TRUE(error);
    EXPECT_TRUE(fs::is_directory(folder / "busy" / "inside"));
    // The count of 1 shows that the busy folder is the only entry and no temporary file remains.
    EXPECT_EQ(entryCount(folder.path()), 1u);
}

TEST(AtomicFile, readTellsMissingFromUnreadable) {
    TempDir folder;
    auto missing = AtomicFile::read(folder / "nothing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    auto folderRead = AtomicFile::read(folder.path());
    ASSERT_FALSE(folderRead.ok());
    EXPECT_EQ(folderRead.error(), std::errc::is_a_directory);
}

TEST(AtomicFile, setAsideNeverReplacesAnEarlierCopy) {
    TempDir folder;
    auto file = folder / "widgets.json";
    for (const char* contents : {"first", "second", "third"}) {
        std::ofstream(file) << contents;
        // Every call uses the same timestamp, so names collide. The second copy finds
        // .corrupt-1700000000 taken and gets the suffix -2, and the third gets -3.
        ASSERT_TRUE(AtomicFile::setAside(file, 1700000000).ok());
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(*AtomicFile::read(folder / "widgets.json.corrupt-1700000000"), "first");
    EXPECT_EQ(*AtomicFile::read(folder / "widgets.json.corrupt-1700000000-2"), "second");
    EXPECT_EQ(*AtomicFile::read(folder / "widgets.json.corrupt-1700000000-3"), "third");
    // With the file already moved away, there is nothing to set aside, and the call fails.
    EXPECT_FALSE(AtomicFile::setAside(file, 1).ok());  // nothing left to move
}

}  // namespace
