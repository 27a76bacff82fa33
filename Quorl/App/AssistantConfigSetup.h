// The controller's MCP set-up: the server entry in Claude Code's and Codex's configuration files under
// the user's home, naming the quorl-mcp beside this program, the admin URL and the write token the
// running hub accepts. Main thread only; each call reads the file again (see Quorl/Assistants).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "Quorl/Assistants/ClaudeCodeConfig.h"
#include "Quorl/Assistants/CodexConfig.h"
#include "Quorl/Controller/AssistantSetup.h"

namespace quorl::app {

class AssistantConfigSetup final : public AssistantSetup {
  public:
    // `writeToken` gives the hub's current write token (empty before the hub exists).
    AssistantConfigSetup(const std::filesystem::path& homeFolder,
                         const std::filesystem::path& quorlExecutable, std::uint16_t adminPort,
                         std::function<std::string()> writeToken);

    MCPStatus status(Assistant assistant) override;
    void install(Assistant assistant) override;
    void remove(Assistant assistant) override;

    MCPServerEntry entry() const;

  private:
    ClaudeCodeConfig claude_;
    CodexConfig codex_;
    std::filesystem::path server_;
    std::string url_;
    std::function<std::string()> writeToken_;
};

}  // namespace quorl::app
