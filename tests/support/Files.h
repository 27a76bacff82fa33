// Whole-file reads and writes and a file's mode for tests that check what a component left on disk.
// Bytes go in and out unchanged (binary mode); a missing file reads as empty.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace quorl::test {

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view text);
// stat(2) of the file; a failed stat fails the current test.
struct stat fileStatus(const std::filesystem::path& path);
// The permission bits (e.g. 0600) of the file.
unsigned fileMode(const std::filesystem::path& path);

}  // namespace quorl::test
