#include "Platform/Files/RegularFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using namespace quorl::files;
using quorl::test::TempDir;
using quorl::test::writeFile;
namespace fs = std::filesystem;
using Kind = RegularFile::Error::Kind;
using Links = RegularFile::Links;

namespace {

// The kind of failure, or nullopt when the read succeeded.
std::optional<Kind> failure(const fs::path& path, std::size_t maxBytes, Links links) {
    auto bytes = RegularFile::read(path, maxBytes, links);
    if (bytes) return std::nullopt;
    return bytes.error().kind;
}

TEST(RegularFile, readsAFileUpToItsLimit) {
    TempDir folder;
    writeFile(folder / "file", std::string("ten\0bytes!", 10));
    auto bytes = RegularFile::read(folder / "file", 10, Links::refuse);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, std::string("ten\0bytes!", 10));
    EXPECT_EQ(failure(folder / "file", 9, Links::refuse), Kind::tooLarge);

    writeFile(folder / "empty", "");
    EXPECT_EQ(*RegularFile::read(folder / "empty", 0, Links::refuse), "");
}

TEST(RegularFile, refusesWhatIsNotARegularFile) {
    TempDir folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder / "folder");
    fs::create_symlink("/dev/zero", folder / "zero");
    writeFile(folder / "target", "text");
    fs::create_symlink("target", folder / "link");
    fs::create_symlink("nowhere", folder / "dangling");

    struct Case {
        const char* name;
        Links links;
        std::optional<Kind> expected;
    };
    for (const Case& c : {
             Case{"fifo", Links::follow, Kind::notRegular},  // must not block waiting for a writer
             Case{"folder", Links::follow, Kind::notRegular},
             Case{"zero", Links::follow, Kind::notRegular},  // must not read without end
             Case{"link", Links::refuse, Kind::notRegular},
             Case{"link", Links::follow, std::nullopt},
             Case{"dangling", Links::follow, Kind::missing},
             Case{"dangling", Links::refuse, Kind::notRegular},
             Case{"absent", Links::refuse, Kind::missing},
         }) {
        EXPECT_EQ(failure(folder / c.name, 1 << 20, c.links), c.expected) << c.name;
    }
    EXPECT_EQ(*RegularFile::read(folder / "link", 4, Links::follow), "text");
}

// Kernel files report a size of 0 whatever they hold: the limit is enforced on the bytes read.
TEST(RegularFile, limitHoldsWhereTheReportedSizeIsWrong) {
    const char* kernelFile = "/proc/self/smaps";  // many kilobytes for any process
    ASSERT_EQ(fs::file_size(kernelFile), 0u);
    EXPECT_EQ(failure(kernelFile, 16, Links::follow), Kind::tooLarge);
    auto whole = RegularFile::read(kernelFile, 16 << 20, Links::follow);
    ASSERT_TRUE(whole.ok());
    EXPECT_GT(whole->size(), 4096u);  // more than the first buffer
    EXPECT_EQ(whole->back(), '\n');
    EXPECT_NE(whole->find("\nRss:"), std::string::npos);
}

// A process's memory file is regular, but reading its first page (never mapped) fails with EIO.
TEST(RegularFile, readErrorReportsTheSystemError) {
    auto bytes = RegularFile::read("/proc/self/mem", 1 << 20, Links::follow);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().kind, Kind::unreadable);
    EXPECT_EQ(bytes.error().code, std::errc::io_error);
    EXPECT_EQ(bytes.error().description(), bytes.error().code.message());
}

}  // namespace
