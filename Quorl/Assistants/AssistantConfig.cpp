/*
 * Helpers for the entry that starts quorl-mcp: where the executable lies, the admin URL, a UTF-8
 * check, whether an entry found in a file matches, and whether the executable exists.
 */
#include "Quorl/Assistants/AssistantConfig.h"

#include "Platform/Http/PathCodec.h"

namespace quorl::app {

std::filesystem::path MCPServerEntry::serverBeside(const std::filesystem::path& quorlExecutable) {
    return quorlExecutable.parent_path() / "quorl-mcp";
}

std::string MCPServerEntry::adminURL(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

bool MCPServerEntry::isText() const {
    return http::isValidUtf8(command.native()) && http::isValidUtf8(url) && http::isValidUtf8(token);
}

MCPStatus entryStatus(const MCPServerEntry& expected, const std::string* command, const std::string* token) {
    // A missing token, or a command that is missing or different, means needsUpdate; only both
    // matching gives installed.
    if (!token) return MCPStatus::needsUpdate;
    bool commandMatches = command && *command == expected.command.native();
    return commandMatches && *token == expected.token ? MCPStatus::installed : MCPStatus::needsUpdate;
}

bool serverExists(const MCPServerEntry& entry) {
    // The error_code overload makes an unreadable path count as absent instead of throwing.
    std::error_code error;
    return std::filesystem::exists(entry.command, error);
}

}  // namespace quorl::app
