// A temporary home folder with a quorl-mcp executable in a folder whose name needs escaping, and the
// entry that names it.
#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "Quorl/Assistants/AssistantConfig.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace quorl::test {

class AssistantHome {
  public:
    AssistantHome() {
        ::umask(022);
        std::filesystem::create_directories(executable_.parent_path());
        writeFile(executable_, "#!/bin/sh\n");
        entry = {executable_, app::MCPServerEntry::adminURL(8444), "tok-123_ABC"};
    }

    const std::filesystem::path& path() const { return home_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return home_ / name; }

    app::MCPServerEntry entry;

  private:
    TempDir home_;
    std::filesystem::path executable_ = home_ / "Quorl \"beta\" \\ é" / "quorl-mcp";
};

}  // namespace quorl::test
