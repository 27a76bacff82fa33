/*
 * Checks ClaudeCodeConfig, which keeps one entry under "mcpServers"."quorl" in a JSON file inside
 * the temporary home. Install writes that entry pretty-printed with two-space indentation, remove
 * deletes just that member, and status compares the entry's command and token and also needs the
 * command file to exist. Each test starts with no file and reads the result back both as exact
 * text and with the strict JSON reader. An edit returns written, unchanged or refused; in the
 * refused cases here the path's bytes and kind stay as they were, whether the file cannot be
 * parsed, the path is a device link, a FIFO or a loop, or the entry itself is not text.
 */
#include "Quorl/Assistants/ClaudeCodeConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Quorl/Assistants/QuotedString.h"
#include "QuorlKit/Json/Codec.h"
#include "tests/Quorl/Assistants/AssistantHome.h"

using namespace quorl::app;
using quorl::test::AssistantHome;
using quorl::test::fileMode;
using quorl::test::readFile;
using quorl::test::writeFile;
namespace fs = std::filesystem;

namespace {

// Members are built in declaration order, so home exists, and its path is valid, before config is
// constructed from it.
class ClaudeCodeConfigTest : public testing::Test {
  protected:
    AssistantHome home;
    ClaudeCodeConfig config{home.path()};

    // Status is asked against the current home.entry, so a case that edits the entry's token or
    // command changes what counts as installed without touching the file.
    MCPStatus status() const { return config.status(home.entry); }

    // Our entry as written, pretty-printed at the depth of "mcpServers"."quorl".
    std::string entryText(const std::string& token = "tok-123_ABC") const {
        // The members are indented six spaces and the closing brace four, because the entry sits
        // two objects deep. The command goes through quotedString, so the quotes, backslash and é
        // in the home's executable path come out escaped just as the writer escapes them. The
        // default token matches the one AssistantHome puts in the entry.
        return "{\n"
               "      \"type\": \"stdio\",\n"
               "      \"command\": " +
               quotedString(home.entry.command.native()) +
               ",\n"
               "      \"args\": [],\n"
               "      \"env\": {\n"
               "        \"QUORL_URL\": \"http://127.0.0.1:8444\",\n"
               "        \"QUORL_TOKEN\": \"" +
               token +
               "\"\n"
               "      }\n"
               "    }";
    }

    // The file read back with the strict reader.
    quorl::kit::Json parsedFile() const {
        // On a parse failure this records a failure and returns an empty Json rather than
        // dereferencing the failed result, so the caller's indexing still has a value to work on.
        auto json = quorl::kit::parseJson(readFile(config.path()));
        EXPECT_TRUE(json.ok());
        return json.ok() ? *json : quorl::kit::Json();
    }
};

TEST_F(ClaudeCodeConfigTest, installWithoutAFileCreatesOneHoldingOnlyTheEntry) {
    EXPECT_EQ(status(), MCPStatus::notInstalled);
    // With no file, install creates one mode 0600 holding only the entry. A second install with
    // the same entry finds the text already right and returns unchanged without writing.
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_EQ(readFile(config.path()), "{\n  \"mcpServers\": {\n    \"quorl\": " + entryText() + "\n  }\n}");
    EXPECT_EQ(fileMode(config.path()), 0600u);
    EXPECT_EQ(status(), MCPStatus::installed);
    auto server = parsedFile()["mcpServers"]["quorl"];
    EXPECT_EQ(server["command"].get<std::string>(), home.entry.command.native());
    EXPECT_EQ(server["env"]["QUORL_TOKEN"].get<std::string>(), home.entry.token);

    EXPECT_EQ(config.install(home.entry), ConfigEdit::unchanged);
}

// The numbers keep their source text: 1.50 is not shortened to 1.5, the 30-digit integer is past
// any 64-bit type, and 1e-7 and -0.0 keep their spelling. A round trip through doubles would
// change them. The old quorl entry is replaced in place between "other" and "last" rather than
// moved to the end, and status is needsUpdate at first because its command is "old".
TEST_F(ClaudeCodeConfigTest, installKeepsEveryOtherMemberItsOrderAndItsNumbers) {
    writeFile(config.path(),
              R"({"numStartups":12,"zeta":1.50,"big":123456789012345678901234567890,"tiny":1e-7,)"
              R"("mcpServers":{"other":{"command":"x","args":["-v"]},"quorl":{"command":"old"},"last":{}},)"
              R"("projects":{"/home/u/p":{"history":[]}},"neg":-0.0})");
    fs::permissions(config.path(), fs::perms(0644));
    EXPECT_EQ(status(), MCPStatus::needsUpdate);
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_EQ(readFile(config.path()),
              "{\n"
              "  \"numStartups\": 12,\n"
              "  \"zeta\": 1.50,\n"
              "  \"big\": 123456789012345678901234567890,\n"
              "  \"tiny\": 1e-7,\n"
              "  \"mcpServers\": {\n"
              "    \"other\": {\n"
              "      \"command\": \"x\",\n"
              "      \"args\": [\n"
              "        \"-v\"\n"
              "      ]\n"
              "    },\n"
              "    \"quorl\": " +
                  entryText() +
                  ",\n"
                  "    \"last\": {}\n"
                  "  },\n"
                  "  \"projects\": {\n"
                  "    \"/home/u/p\": {\n"
                  "      \"history\": []\n"
                  "    }\n"
                  "  },\n"
                  "  \"neg\": -0.0\n"
                  "}");
    // The existing mode 0644 is kept; only a newly created file gets 0600.
    EXPECT_EQ(fileMode(config.path()), 0644u);
    EXPECT_EQ(status(), MCPStatus::installed);
}

TEST_F(ClaudeCodeConfigTest, removeDeletesOnlyOurEntry) {
    writeFile(config.path(), R"({"a":1,"mcpServers":{"quorl":{"command":"x"}}})");
    // Removing the last server leaves "mcpServers" as an empty object rather than deleting the
    // member.
    EXPECT_EQ(config.remove(), ConfigEdit::written);
    EXPECT_EQ(readFile(config.path()), "{\n  \"a\": 1,\n  \"mcpServers\": {}\n}");
    EXPECT_EQ(status(), MCPStatus::notInstalled);
    EXPECT_EQ(config.remove(), ConfigEdit::unchanged);

    // These are the files where remove has nothing to do: no "mcpServers", an array in its place,
    // or no "quorl" under it. Each returns unchanged and leaves the bytes exactly as given, not
    // even reformatted.
    for (const char* text : {R"({"a":1})", R"({"mcpServers":[]})", R"({"mcpServers":{"other":{}}})"}) {
        writeFile(config.path(), text);
        EXPECT_EQ(config.remove(), ConfigEdit::unchanged) << text;
        EXPECT_EQ(readFile(config.path()), text);
    }
}

TEST_F(ClaudeCodeConfigTest, removeWithoutAFileCreatesNone) {
    EXPECT_EQ(config.remove(), ConfigEdit::unchanged);
    EXPECT_FALSE(fs::exists(config.path()));
}

// Files that exist but cannot be used are never replaced.
TEST_F(ClaudeCodeConfigTest, fileThatCannotBeUsedIsLeftAlone) {
    // Install is refused in every case; remove is only called unchanged when "mcpServers" is not
    // an object, because then there is no entry to remove, while install has nowhere to place one.
    struct Case {
        const char* name;
        std::string text;
        ConfigEdit remove;
    };
    // The "too deep" case wraps 600 nested arrays in an object, more nesting than the reader
    // accepts, so it is rejected rather than parsed.
    const Case cases[] = {
        {"empty (perhaps being written)", "", ConfigEdit::refused},
        {"not JSON", "{\"mcpServers\": {\"quorl\": {}}", ConfigEdit::refused},
        {"with a comment", "// settings\n{\"mcpServers\": {\"quorl\": {}}}", ConfigEdit::refused},
        {"not UTF-8", "{\"name\": \"\xff\", \"mcpServers\": {\"quorl\": {}}}", ConfigEdit::refused},
        {"not an object", "[{\"mcpServers\": {\"quorl\": {}}}]", ConfigEdit::refused},
        {"too deep", "{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}", ConfigEdit::refused},
        {"mcpServers not an object", "{\"mcpServers\": \"none\"}", ConfigEdit::unchanged},
    };
    for (const Case& c : cases) {
        writeFile(config.path(), c.text);
        EXPECT_EQ(config.install(home.entry), ConfigEdit::refused) << c.name;
        EXPECT_EQ(config.remove(), c.remove) << c.name;
        EXPECT_EQ(readFile(config.path()), c.text) << c.name;
        EXPECT_EQ(status(), MCPStatus::notInstalled) << c.name;
    }
}

TEST_F(ClaudeCodeConfigTest, pathThatIsNotAFileIsLeftAlone) {
    // A link to /dev/zero does not lead to a regular file, so both edits refuse it and the link
    // itself stays.
    fs::create_symlink("/dev/zero", config.path());
    EXPECT_EQ(config.install(home.entry), ConfigEdit::refused);
    EXPECT_EQ(config.remove(), ConfigEdit::refused);
    EXPECT_TRUE(fs::is_symlink(config.path()));
    fs::remove(config.path());
    // Opening a FIFO for reading would wait for a writer, so refusing it without opening is what
    // keeps this case from hanging.
    ASSERT_EQ(::mkfifo(config.path().c_str(), 0600), 0);
    EXPECT_EQ(config.install(home.entry), ConfigEdit::refused);  // and did not block on the FIFO
    EXPECT_TRUE(fs::is_fifo(config.path()));
    fs::remove(config.path());
    // The link points to its own name, so resolving it never ends; install refuses it and the link
    // stays.
    fs::create_symlink(".claude.json", config.path());  // a loop
    EXPECT_EQ(config.install(home.entry), ConfigEdit::refused);
    EXPECT_TRUE(fs::is_symlink(config.path()));
}

// The link stays a link and its target is rewritten in place, keeping the target's 0640 mode.
TEST_F(ClaudeCodeConfigTest, linkIsWrittenThroughToItsTarget) {
    fs::create_directories(home / "dotfiles");
    writeFile(home / "dotfiles" / "claude.json", "{}");
    fs::permissions(home / "dotfiles" / "claude.json", fs::perms(0640));
    fs::create_symlink(home / "dotfiles" / "claude.json", config.path());
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_TRUE(fs::is_symlink(config.path()));
    EXPECT_EQ(fileMode(home / "dotfiles" / "claude.json"), 0640u);
    EXPECT_EQ(status(), MCPStatus::installed);

    // A dangling link: the file is created where it points.
    fs::remove(home / "dotfiles" / "claude.json");
    // When the link dangles, the file is created at the target with the 0600 of a new file.
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_TRUE(fs::is_symlink(config.path()));
    EXPECT_EQ(fileMode(home / "dotfiles" / "claude.json"), 0600u);
}

TEST_F(ClaudeCodeConfigTest, entryThatIsNotTextIsRefused) {
    // The 0xff byte makes the command path invalid UTF-8, which cannot be written as a JSON
    // string, so install refuses before any file is created.
    home.entry.command = home / "bin\xff" / "quorl-mcp";
    EXPECT_EQ(config.install(home.entry), ConfigEdit::refused);
    EXPECT_FALSE(fs::exists(config.path()));
}

// Only command and token decide between installed and needsUpdate. type, args and QUORL_URL are
// ignored, and a "quorl" member that is not an object counts as no entry.
TEST_F(ClaudeCodeConfigTest, statusComparesCommandAndTokenOnly) {
    const std::string command = quotedString(home.entry.command.native());
    struct Case {
        const char* name;
        std::string text;
        MCPStatus expected;
    };
    const Case cases[] = {
        {"ours",
         R"({"mcpServers":{"quorl":{"command":)" + command + R"(,"env":{"QUORL_TOKEN":"tok-123_ABC"}}}})",
         MCPStatus::installed},
        {"another URL, no type or args",
         R"({"mcpServers":{"quorl":{"command":)" + command +
             R"(,"env":{"QUORL_TOKEN":"tok-123_ABC","QUORL_URL":"x"}}}})",
         MCPStatus::installed},
        {"another command",
         R"({"mcpServers":{"quorl":{"command":"/x","env":{"QUORL_TOKEN":"tok-123_ABC"}}}})",
         MCPStatus::needsUpdate},
        {"no command", R"({"mcpServers":{"quorl":{"env":{"QUORL_TOKEN":"tok-123_ABC"}}}})",
         MCPStatus::needsUpdate},
        {"no environment", R"({"mcpServers":{"quorl":{"command":)" + command + "}}}", MCPStatus::needsUpdate},
        {"environment not an object", R"({"mcpServers":{"quorl":{"command":)" + command + R"(,"env":[]}}})",
         MCPStatus::needsUpdate},
        {"no token", R"({"mcpServers":{"quorl":{"command":)" + command + R"(,"env":{}}}})",
         MCPStatus::needsUpdate},
        {"a token that is no string",
         R"({"mcpServers":{"quorl":{"command":)" + command + R"(,"env":{"QUORL_TOKEN":1}}}})",
         MCPStatus::needsUpdate},
        {"another token",
         R"({"mcpServers":{"quorl":{"command":)" + command + R"(,"env":{"QUORL_TOKEN":"old"}}}})",
         MCPStatus::needsUpdate},
        {"our entry not an object", R"({"mcpServers":{"quorl":"x"}})", MCPStatus::notInstalled},
        {"no entry", R"({"mcpServers":{"other":{}}})", MCPStatus::notInstalled},
        {"no servers", R"({"quorl":{}})", MCPStatus::notInstalled},
    };
    for (const Case& c : cases) {
        writeFile(config.path(), c.text);
        EXPECT_EQ(status(), c.expected) << c.name;
    }
    // The matching entry from the first case reads as notInstalled once the executable it names is
    // gone.
    writeFile(config.path(), cases[0].text);
    fs::remove(home.entry.command);
    EXPECT_EQ(status(), MCPStatus::notInstalled);
}

// An empty token is written as "" and matches an empty entry token; changing the entry to "new"
// turns the same file into needsUpdate.
TEST_F(ClaudeCodeConfigTest, emptyTokenMatchesAnEmptyWriteToken) {
    home.entry.token = "";
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_EQ(parsedFile()["mcpServers"]["quorl"]["env"]["QUORL_TOKEN"].get<std::string>(), "");
    EXPECT_EQ(status(), MCPStatus::installed);
    home.entry.token = "new";
    EXPECT_EQ(status(), MCPStatus::needsUpdate);
}

}  // namespace
