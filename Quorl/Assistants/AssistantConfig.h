// The vocabulary shared by the assistants' configuration files: the server entry the application
// writes, the state of that entry, and the outcome of a change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Quorl/Assistants/MCPStatus.h"

namespace quorl::app {

// What an install or remove did.
enum class ConfigEdit {
    written,    // the file now holds the change
    unchanged,  // nothing to do: the file already held it, or there was nothing to remove
    refused,    // left as it was because it could not be read, parsed or written safely (logged)
};

// The entry an assistant starts quorl-mcp from.
struct MCPServerEntry {
    std::filesystem::path command;  // the quorl-mcp executable
    std::string url;                // the admin URL, QUORL_URL
    std::string token;              // the write token, QUORL_TOKEN; empty when there is none

    // quorl-mcp is installed beside the quorl executable.
    static std::filesystem::path serverBeside(const std::filesystem::path& quorlExecutable);
    // "http://127.0.0.1:8444" for 8444.
    static std::string adminURL(std::uint16_t port);

    // Whether the command, URL and token can be written as JSON and TOML text (valid UTF-8).
    bool isText() const;
};

// An entry that exists in a file: installed when its command is the server executable and its
// token the write token. `command` or `token` is nullptr where the entry lacks it (or it is not text).
MCPStatus entryStatus(const MCPServerEntry& expected, const std::string* command, const std::string* token);

// Whether the server executable exists; without it every status is notInstalled.
bool serverExists(const MCPServerEntry& entry);

}  // namespace quorl::app
