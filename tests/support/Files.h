// Whole-file reads and writes and a file's mode for tests that check what a component left on disk.
// Bytes go in and out unchanged (binary mode); a missing file reads as empty.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::test {

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view text);
// stat(2) of the file; a failed stat fails the current test.
struct stat fileStatus(const std::filesystem::path& path);
// The permission bits (e.g. 0600) of the file.
unsigned fileMode(const std::filesystem::path& path);

// What may stand where a state file is expected and must never be read as one: a FIFO (opening it
// would block), a link to /dev/zero (reading it never ends), a link to a good copy of `contents`
// (links are not followed), and a (sparse) file of `tooLargeBytes` bytes.
struct HostileFile {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
};
std::vector<HostileFile> hostileFiles(std::string contents, std::uintmax_t tooLargeBytes);

}  // namespace quorl::test
