// The application's MCP server tables in Codex's configuration, <home>/.codex/config.toml:
// [mcp_servers.quorl] and every [mcp_servers.quorl.*] table. They are edited as text, so the rest of the
// file keeps its comments and layout; a change is written only when the result parses as TOML, holds
// exactly our entry, and leaves every other value as it was. A file that exists but cannot be read or
// parsed (nesting deeper than kMaxTomlDepth counts as unparsable) is never replaced: the change is
// refused and logged. Every call reads the file afresh, just before any write. Not thread-safe: status()
// keeps a note of its last answer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Quorl/Assistants/AssistantConfig.h"
#include "Quorl/Assistants/ConfigFile.h"
#include "Quorl/Assistants/StatusCache.h"

namespace quorl::app {

class CodexConfig {
  public:
    explicit CodexConfig(const std::filesystem::path& homeFolder);

    const std::filesystem::path& path() const { return path_; }

    // Drops our tables and appends configBlock() after one blank line, creating the file (0600) and its
    // folder (0700) when missing.
    ConfigEdit install(const MCPServerEntry& entry) const;
    // Drops our tables.
    ConfigEdit remove() const;
    // Looks inside our table only. Parses the file only when its bytes or the entry changed since the
    // last check, which the controller makes every 2 s.
    MCPStatus status(const MCPServerEntry& entry) const;

    // "[mcp_servers.quorl]\ncommand = \"...\"\nargs = []\n\n[mcp_servers.quorl.env]\nQUORL_URL = \"...\"\n
    // QUORL_TOKEN = \"...\"", without a final line feed; the strings escaped.
    static std::string configBlock(const MCPServerEntry& entry);
    // The text without our tables: each runs from its header up to the next table header of another
    // table (or the end of the text), blank lines and comments included. Other lines, their line ends
    // and a final line feed stay, unless the last of our tables ran to the end.
    static std::string stripServerTables(std::string_view text);

  private:
    MCPStatus statusOf(std::string_view text, const MCPServerEntry& entry) const;
    ConfigEdit refuse(std::string_view reason) const { return ConfigFile::refuse(path_, reason); }

    std::filesystem::path path_;
    mutable StatusCache lastStatus_;
};

}  // namespace quorl::app
