// The application's MCP server entry in Claude Code's configuration, <home>/.claude.json: the member
// "quorl" of its "mcpServers" object. Everything else in the file stays as it was, in its order, with
// its numbers as written; the file is written pretty-printed. A file that exists but cannot be read,
// is not a JSON object, or whose "mcpServers" is not an object is never replaced: the change is refused
// and logged. Every call reads the file afresh, just before any write. Not thread-safe: status() keeps a
// note of its last answer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Quorl/Assistants/AssistantConfig.h"
#include "Quorl/Assistants/ConfigFile.h"
#include "Quorl/Assistants/EditableJson.h"
#include "Quorl/Assistants/StatusCache.h"
#include "QuorlKit/Json/Result.h"

namespace quorl::app {

class ClaudeCodeConfig {
  public:
    explicit ClaudeCodeConfig(const std::filesystem::path& homeFolder);

    const std::filesystem::path& path() const { return path_; }

    // Sets "mcpServers"."quorl" to {"type": "stdio", "command", "args": [], "env": {"QUORL_URL",
    // "QUORL_TOKEN"}}, creating the file (0600) or "mcpServers" when missing.
    ConfigEdit install(const MCPServerEntry& entry) const;
    // Removes "mcpServers"."quorl"; an "mcpServers" left empty stays.
    ConfigEdit remove() const;
    // Parses the file only when its bytes or the entry changed since the last check: Claude Code keeps its
    // own state in this file, which reaches megabytes, and the controller checks every 2 s.
    MCPStatus status(const MCPServerEntry& entry) const;

  private:
    struct Loaded {
        ConfigFile::Contents file;
        EditableJson root;
    };
    // The file and its root object (an empty one when there is no file); an error text when the file
    // exists but cannot be used.
    kit::Result<Loaded, std::string> load() const;
    static kit::Result<EditableJson, std::string> parsedRoot(std::string_view bytes);
    static MCPStatus statusOf(const EditableJson& root, const MCPServerEntry& entry);
    ConfigEdit save(const Loaded& loaded) const;
    ConfigEdit refuse(std::string_view reason) const { return ConfigFile::refuse(path_, reason); }

    std::filesystem::path path_;
    mutable StatusCache lastStatus_;
};

}  // namespace quorl::app
