// The assistants' entries as the program writes them: the quorl-mcp beside the program, the admin URL
// of its port and the hub's current write token, for both assistants.
#include "Quorl/App/AssistantConfigSetup.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace quorl::app::test {
namespace {

struct Installed {
    quorl::test::TempDir home;
    quorl::test::TempDir programs;
    std::string token = "token-1";
    // Declared after home, programs and token so those exist when it is built; the lambda reads
    // token on each call, so assigning s.token changes the token the setup sees. The program path
    // is programs/quorl, and quorl-mcp is expected beside it.
    AssistantConfigSetup setup{home.path(), programs / "quorl", 8444, [this] { return token; }};

    // Only the file's presence matters: it is the server the entries should point at.
    Installed() { quorl::test::writeFile(programs / "quorl-mcp", "#!/bin/sh\n"); }
};

TEST(AssistantConfigSetup, claudeCodeGetsTheServerBesideTheProgramAndTheHubsToken) {
    Installed s;
    EXPECT_EQ(s.setup.status(Assistant::claudeCode), MCPStatus::notInstalled);
    s.setup.install(Assistant::claudeCode);
    auto config = nlohmann::json::parse(quorl::test::readFile(s.home / ".claude.json"));
    const auto& entry = config["mcpServers"]["quorl"];
    EXPECT_EQ(entry["command"], (s.programs / "quorl-mcp").string());
    // The port 8444 given to the setup appears as the loopback admin URL.
    EXPECT_EQ(entry["env"]["QUORL_URL"], "http://127.0.0.1:8444");
    EXPECT_EQ(entry["env"]["QUORL_TOKEN"], "token-1");
    EXPECT_EQ(s.setup.status(Assistant::claudeCode), MCPStatus::installed);
    EXPECT_EQ(s.setup.status(Assistant::codex), MCPStatus::notInstalled);
}

TEST(AssistantConfigSetup, eachAssistantFollowsTheTokenAndIsRemoved) {
    for (Assistant assistant : {Assistant::claudeCode, Assistant::codex}) {
        Installed s;
        s.setup.install(assistant);
        EXPECT_EQ(s.setup.status(assistant), MCPStatus::installed);
        s.token = "token-2";  // a hub running on another token
        // The entry still holds token-1, so against the current token-2 it is reported as needing
        // an update.
        EXPECT_EQ(s.setup.status(assistant), MCPStatus::needsUpdate);
        s.setup.install(assistant);
        EXPECT_EQ(s.setup.status(assistant), MCPStatus::installed);
        s.setup.remove(assistant);
        EXPECT_EQ(s.setup.status(assistant), MCPStatus::notInstalled);
    }
    // Codex's entry is TOML in .codex/config.toml, checked by substring rather than parsed.
    Installed codex;
    codex.setup.install(Assistant::codex);
    const std::string text = quorl::test::readFile(codex.home / ".codex" / "config.toml");
    EXPECT_NE(text.find("command = \"" + (codex.programs / "quorl-mcp").string() + "\""), std::string::npos);
    EXPECT_NE(text.find("QUORL_TOKEN = \"token-1\""), std::string::npos);
}

}  // namespace
}  // namespace quorl::app::test
