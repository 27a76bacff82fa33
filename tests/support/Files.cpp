/*
 * Whole-file helpers and a list of hostile file makers for tests that check what a component
 * leaves on disk or refuses to read. Reads and writes are binary, so bytes pass through unchanged.
 * Each HostileFile pairs a name with a function that creates that kind of file at a given path.
 */
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace quorl::test {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, std::string_view text) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends.
    std::ofstream(path, std::ios::binary) << text;
}

struct stat fileStatus(const std::filesystem::path& path) {
    struct stat info {};
    // EXPECT rather than ASSERT, so a failed stat is recorded, the test continues, and the caller
    // gets a zeroed struct.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

unsigned fileMode(const std::filesystem::path& path) {
    // Masks off the type bits, e.g. a regular file's st_mode 0100644 gives 0644.
    return fileStatus(path).st_mode & 0777;
}

std::vector<HostileFile> hostileFiles(std::string contents, std::uintmax_t tooLargeBytes) {
    namespace fs = std::filesystem;
    return {
        {"fifo", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"linkToDevZero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
        {"linkToAGoodFile",
         [contents](const fs::path& path) {
             writeFile(path.string() + ".target", contents);
             // The link target is relative, so it resolves beside the link, whatever the working
             // directory.
             fs::create_symlink(path.filename().string() + ".target", path);
         }},
        {"tooLarge",
         [tooLargeBytes](const fs::path& path) {
             writeFile(path, "");
             // Extending an empty file leaves a hole, so a huge size costs no disk blocks.
             fs::resize_file(path, tooLargeBytes);
         }},
    };
}

}  // namespace quorl::test
