/*
 * Checks CodexConfig, which keeps Quorl's server as the [mcp_servers.quorl] and
 * [mcp_servers.quorl.env] tables of a TOML file. Install cuts any tables of ours out of the text
 * with stripServerTables, a scan of header lines, trims the trailing whitespace of what is left
 * and appends configBlock after one blank line. Remove makes the same cut without appending, so
 * other lines, their line endings and a leading byte-order mark come through byte for byte. The
 * whole file is first parsed with toml++. A file that fails that parse, nests too deeply, or holds
 * our entry in a form the line scan cannot cut is refused by both. Status parses the file and
 * compares command and token.
 */
#include "Quorl/Assistants/CodexConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <toml++/toml.h>

#include "Quorl/Assistants/TomlNesting.h"
#include "tests/Quorl/Assistants/AssistantHome.h"

using namespace quorl::app;
using quorl::test::AssistantHome;
using quorl::test::fileMode;
using quorl::test::readFile;
using quorl::test::writeFile;
namespace fs = std::filesystem;

namespace {

// "[a.a.a]" for 3.
std::string deepHeader(std::size_t keys) {
    // Builds a header of the given number of dotted keys: for 3 it is "[a" plus ".a" twice plus
    // "]", giving "[a.a.a]".
    std::string header = "[a";
    for (std::size_t i = 1; i < keys; ++i) header += ".a";
    return header + "]";
}

// home is declared first, so its path is valid when config is built from it.
class CodexConfigTest : public testing::Test {
  protected:
    AssistantHome home;
    CodexConfig config{home.path()};

    // The file lives in a folder under the home that install creates when it is missing, so a
    // prepared file needs that folder made first.
    void givenFile(const std::string& text) {
        fs::create_directories(config.path().parent_path());
        writeFile(config.path(), text);
    }
    // configBlock is static and depends only on the entry, so the expected block can be computed
    // without touching any file.
    std::string block() const { return CodexConfig::configBlock(home.entry); }
    MCPStatus status() const { return config.status(home.entry); }
};

// Inside the TOML basic strings, the quote becomes \" and the backslash becomes \\, while é stays
// as literal UTF-8. Parsing the block back with toml++ yields the entry's exact values, which
// shows that the escaping round-trips.
TEST_F(CodexConfigTest, blockIsExactAndEscaped) {
    EXPECT_EQ(block(),
              "[mcp_servers.quorl]\n"
              "command = \"" +
                  home.path().string() +
                  "/Quorl \\\"beta\\\" \\\\ é/quorl-mcp\"\n"
                  "args = []\n"
                  "\n"
                  "[mcp_servers.quorl.env]\n"
                  "QUORL_URL = \"http://127.0.0.1:8444\"\n"
                  "QUORL_TOKEN = \"tok-123_ABC\"");
    // What a TOML reader makes of it is exactly the entry.
    toml::table parsed = toml::parse(block());
    EXPECT_EQ(parsed["mcp_servers"]["quorl"]["command"].value<std::string>(), home.entry.command.string());
    EXPECT_EQ(parsed["mcp_servers"]["quorl"]["args"].as_array()->size(), 0u);
    EXPECT_EQ(parsed["mcp_servers"]["quorl"]["env"]["QUORL_URL"].value<std::string>(), home.entry.url);
    EXPECT_EQ(parsed["mcp_servers"]["quorl"]["env"]["QUORL_TOKEN"].value<std::string>(), home.entry.token);
}

// Each removed table runs from our header to the next header that is not ours, together with the
// comments and blank lines inside it. Headers may be indented, spaced inside the brackets or
// followed by a comment. Names that only start with quorl are kept. A [[...]] header ends our
// table even when it sits under quorl. Lines of a multi-line array that begin with "[" are not
// headers. When our tables end the text, the line break before them goes too: "a =
// 1\n[mcp_servers.quorl]..." leaves "a = 1".
TEST(CodexConfig, stripServerTablesDropsOurTablesOnly) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"between other tables",
         "a = 1\n\n[x]\nb = 2\n\n[mcp_servers.quorl]\ncommand = \"q\"\n# note\n\n[mcp_servers.quorl.env]\nT "
         "= \"t\"\n\n"
         "[y]\nc = 3\n",
         "a = 1\n\n[x]\nb = 2\n\n[y]\nc = 3\n"},
        {"at the end, without the final line feed", "a = 1\n[mcp_servers.quorl]\ncommand = \"q\"\n", "a = 1"},
        {"only ours", "[mcp_servers.quorl]\ncommand = \"q\"\n\n[mcp_servers.quorl.env]\nT = \"t\"", ""},
        {"none of ours", "a = 1\n[mcp_servers.other]\nx = 2\n", "a = 1\n[mcp_servers.other]\nx = 2\n"},
        {"indented, commented and spaced headers",
         "  [mcp_servers.quorl]  # ours\nx = 1\n[ mcp_servers . quorl . env ]\ny = 2\n\t[other]\nz = 3",
         "\t[other]\nz = 3"},
        {"line ends CR LF", "a = 1\r\n\r\n[mcp_servers.quorl]\r\nx = 1\r\n\r\n[other]\r\nb = 2\r\n",
         "a = 1\r\n\r\n[other]\r\nb = 2\r\n"},
        {"a similar name is not ours", "[mcp_servers.quorl2]\nx = 1\n[mcp_servers.quorlx.env]\n",
         "[mcp_servers.quorl2]\nx = 1\n[mcp_servers.quorlx.env]\n"},
        {"an array of tables ends ours", "[mcp_servers.quorl]\nx = 1\n[[mcp_servers.quorl.tools]]\nn = 1\n",
         "[[mcp_servers.quorl.tools]]\nn = 1\n"},
        {"an array's lines are not headers", "[mcp_servers.quorl]\nargs = [\n  [1, 2],\n]\n[other]\n",
         "[other]\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CodexConfig::stripServerTables(c.text), c.expected) << c.name;
}

TEST_F(CodexConfigTest, installKeepsEverythingElseAndAppendsTheBlock) {
    // The old tables of ours sit in the middle, with an indented, commented header and a spaced
    // env header. The file ends in "\n\n\n", and that trailing whitespace collapses to the single
    // blank line in front of the appended block.
    const std::string before =
        "# Codex settings\n"
        "model = \"o3\"\n"
        "\n"
        "[mcp_servers.other]\n"
        "command = \"other\"\n"
        "\n"
        "  [mcp_servers.quorl]   # added by Quorl\n"
        "command = \"/old/quorl-mcp\"\n"
        "args = []\n"
        "\n"
        "[ mcp_servers.quorl.env ]\n"
        "QUORL_URL = \"http://127.0.0.1:8444\"\n"
        "QUORL_TOKEN = \"old\"\n"
        "\n"
        "[profiles.fast]\n"
        "model = \"o4-mini\"\n"
        "\n\n";
    givenFile(before);
    // The old command and the "old" token make this needsUpdate, not notInstalled.
    EXPECT_EQ(status(), MCPStatus::needsUpdate);
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    const std::string expected =
        "# Codex settings\n"
        "model = \"o3\"\n"
        "\n"
        "[mcp_servers.other]\n"
        "command = \"other\"\n"
        "\n"
        "[profiles.fast]\n"
        "model = \"o4-mini\"\n"
        "\n" +
        block() + "\n";
    EXPECT_EQ(readFile(config.path()), expected);
    EXPECT_EQ(status(), MCPStatus::installed);
    toml::table parsed = toml::parse(readFile(config.path()));
    EXPECT_EQ(parsed["mcp_servers"]["other"]["command"].value<std::string>(), "other");
    EXPECT_EQ(parsed["profiles"]["fast"]["model"].value<std::string>(), "o4-mini");

    // A second install finds nothing to change.
    EXPECT_EQ(config.install(home.entry), ConfigEdit::unchanged);
    EXPECT_EQ(readFile(config.path()), expected);
}

TEST_F(CodexConfigTest, installIntoAMissingOrEmptyFileWritesTheBlockAlone) {
    EXPECT_EQ(status(), MCPStatus::notInstalled);
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_EQ(readFile(config.path()), block() + "\n");
    EXPECT_EQ(fileMode(config.path()), 0600u);
    // The missing folder is created with mode 0700 and the new file with 0600.
    EXPECT_EQ(fileMode(config.path().parent_path()), 0700u);
    EXPECT_EQ(status(), MCPStatus::installed);

    // A file of only whitespace trims to nothing, so the result is the same as with no file.
    givenFile(" \n\n");
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_EQ(readFile(config.path()), block() + "\n");
}

TEST_F(CodexConfigTest, installKeepsCrLfLines) {
    // Kept lines keep their CR LF. The trailing "\r\n" is trimmed, and the joining blank line and
    // the block use plain LF, giving "key = 1\n\n" followed by the block.
    givenFile("model = \"o3\"\r\n\r\n[mcp_servers.quorl]\r\ncommand = \"x\"\r\n\r\n[other]\r\nkey = 1\r\n");
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_EQ(readFile(config.path()), "model = \"o3\"\r\n\r\n[other]\r\nkey = 1\n\n" + block() + "\n");
    EXPECT_EQ(status(), MCPStatus::installed);
}

TEST_F(CodexConfigTest, removeDropsOurTablesAndNothingElse) {
    givenFile("a = 1\n\n" + block() + "\n\n[after]\nb = 2\n");
    EXPECT_EQ(config.remove(), ConfigEdit::written);
    EXPECT_EQ(readFile(config.path()), "a = 1\n\n[after]\nb = 2\n");
    EXPECT_EQ(status(), MCPStatus::notInstalled);
    EXPECT_EQ(config.remove(), ConfigEdit::unchanged);

    // Removing our tables from a file that held nothing else leaves an empty file rather than
    // deleting it.
    givenFile(block() + "\n");  // ours alone: an empty file remains
    EXPECT_EQ(config.remove(), ConfigEdit::written);
    EXPECT_EQ(readFile(config.path()), "");
}

// toml++ skips a byte-order mark at the start; the mark stays in front, and our table is found behind it.
TEST_F(CodexConfigTest, byteOrderMarkStaysInFrontOfTheTables) {
    // The three-byte mark is kept as a prefix of the text before our tables are cut. Installing
    // into mark plus ours alone gives mark plus block, and removing from that leaves the mark by
    // itself.
    const std::string mark = "\xEF\xBB\xBF";
    const std::string ours = "[mcp_servers.quorl]\ncommand = \"/old/quorl-mcp\"\n\n";
    givenFile(mark + ours + "[other]\nkey = 1\n");
    EXPECT_EQ(status(), MCPStatus::needsUpdate);
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_EQ(readFile(config.path()), mark + "[other]\nkey = 1\n\n" + block() + "\n");
    EXPECT_EQ(status(), MCPStatus::installed);

    givenFile(mark + ours);
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_EQ(readFile(config.path()), mark + block() + "\n");
    EXPECT_EQ(config.remove(), ConfigEdit::written);
    EXPECT_EQ(readFile(config.path()), mark);

    givenFile(mark + ours + "[other]\nkey = 1\n");
    EXPECT_EQ(config.remove(), ConfigEdit::written);
    EXPECT_EQ(readFile(config.path()), mark + "[other]\nkey = 1\n");
}

// Remove creates neither the file nor its folder.
TEST_F(CodexConfigTest, removeWithoutAFileCreatesNone) {
    EXPECT_EQ(config.remove(), ConfigEdit::unchanged);
    EXPECT_FALSE(fs::exists(config.path().parent_path()));
}

// Files that exist but cannot be used are never replaced, neither by install nor by remove.
TEST_F(CodexConfigTest, fileThatCannotBeUsedIsLeftAlone) {
    // A dotted key or an inline table can hold our entry without any header line to cut, and a
    // header inside a multi-line string is not a table. Together with invalid UTF-8 and broken
    // TOML, each case must be refused by both edits with the bytes unchanged.
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"not UTF-8", "model = \"\xff\"\n[mcp_servers.quorl]\ncommand = \"x\"\n"},
        {"not TOML", "model = \n[mcp_servers.quorl]\ncommand = \"x\"\n"},
        {"our entry as dotted keys", "[mcp_servers]\nquorl.command = \"x\"\n"},
        {"our entry inline", "mcp_servers = { quorl = { command = \"x\" } }\n"},
        {"our header inside a multi-line string", "note = \"\"\"\n[mcp_servers.quorl]\ntext\n\"\"\"\n"},
    };
    for (const Case& c : cases) {
        givenFile(c.text);
        EXPECT_EQ(config.install(home.entry), ConfigEdit::refused) << c.name;
        EXPECT_EQ(config.remove(), ConfigEdit::refused) << c.name;
        EXPECT_EQ(readFile(config.path()), c.text) << c.name;
    }
}

TEST_F(CodexConfigTest, pathThatIsNotAFileIsLeftAlone) {
    // A directory at the file's path is refused and left in place.
    fs::create_directories(config.path());
    EXPECT_EQ(config.install(home.entry), ConfigEdit::refused);
    EXPECT_TRUE(fs::is_directory(config.path()));
    fs::remove(config.path());
    ASSERT_EQ(::mkfifo(config.path().c_str(), 0600), 0);
    EXPECT_EQ(config.install(home.entry), ConfigEdit::refused);  // and did not block on the FIFO
    EXPECT_EQ(config.remove(), ConfigEdit::refused);
    // Status also reads nothing from the FIFO; it reports notInstalled and does not wait for a
    // writer.
    EXPECT_EQ(status(), MCPStatus::notInstalled);
    EXPECT_TRUE(fs::is_fifo(config.path()));
}

// A damaged file nested far too deeply for toml++ (it would recurse until the stack ran out) is
// unparsable: no crash, nothing written, no entry.
TEST_F(CodexConfigTest, fileNestedTooDeeplyIsLeftAlone) {
    // There are 50,000 dotted keys; dropping the brackets, as "[a.a.a]" becomes "a.a.a", gives the
    // same depth as a key instead of a header. The three cases put the depth after our block,
    // inside another table, and behind a byte-order mark before our block. Since the whole file
    // fails to parse, status is notInstalled even though our block is there.
    const std::string header = deepHeader(50'000);
    std::string dottedKey = header.substr(1, header.size() - 2);
    const std::string cases[] = {
        block() + "\n\n" + header + "\nx = 1\n",
        block() + "\n\n[other]\n" + dottedKey + " = 1\n",
        "\xEF\xBB\xBF" + header + "\nx = 1\n\n" + block() + "\n",
    };
    for (const std::string& text : cases) {
        givenFile(text);
        EXPECT_EQ(status(), MCPStatus::notInstalled);
        EXPECT_EQ(config.install(home.entry), ConfigEdit::refused);
        EXPECT_EQ(config.remove(), ConfigEdit::refused);
        EXPECT_EQ(readFile(config.path()), text);
    }
}

TEST_F(CodexConfigTest, fileNestedJustWithinTheLimitIsUsed) {
    // A header with one key fewer than kMaxTomlDepth still parses, so the file is used normally.
    const std::string deep = deepHeader(kMaxTomlDepth - 1) + "\nx = 1\n";
    givenFile(deep);
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_EQ(readFile(config.path()), deep + "\n" + block() + "\n");
    EXPECT_EQ(status(), MCPStatus::installed);
    EXPECT_EQ(config.remove(), ConfigEdit::written);
    // Remove gives back exactly the text from before the install, so appending and stripping
    // round-trip.
    EXPECT_EQ(readFile(config.path()), deep);
}

// The status is kept for the file's bytes, and any change of them is seen, even one that keeps the size.
TEST_F(CodexConfigTest, statusFollowsEveryChangeOfTheFile) {
    // Asking twice returns the same answer. Replacing "tok" with "TOK" keeps the file's length,
    // and status still sees the change and reports needsUpdate.
    ASSERT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_EQ(status(), MCPStatus::installed);
    EXPECT_EQ(status(), MCPStatus::installed);

    std::string text = readFile(config.path());
    const std::size_t token = text.find("tok-123_ABC");
    ASSERT_NE(token, std::string::npos);
    text.replace(token, 3, "TOK");
    writeFile(config.path(), text);
    EXPECT_EQ(status(), MCPStatus::needsUpdate);

    // Once the entry's token matches the edited file, the same bytes give installed, so the answer
    // for one entry is not handed to another.
    home.entry.token = "TOK-123_ABC";  // the same bytes checked against another entry
    EXPECT_EQ(status(), MCPStatus::installed);

    writeFile(config.path(), "a = 1\n");
    EXPECT_EQ(status(), MCPStatus::notInstalled);
}

TEST_F(CodexConfigTest, entryThatIsNotTextIsRefused) {
    // A token with the 0xff byte is not UTF-8, so install refuses and no file is created.
    home.entry.token = "tok\xff";
    EXPECT_EQ(config.install(home.entry), ConfigEdit::refused);
    EXPECT_FALSE(fs::exists(config.path()));
}

TEST_F(CodexConfigTest, statusLooksInsideOurTableOnly) {
    // This is the command line exactly as configBlock writes it, with the path's quotes and
    // backslash escaped.
    const std::string command =
        "command = \"" + home.path().string() + "/Quorl \\\"beta\\\" \\\\ é/quorl-mcp\"\n";
    struct Case {
        const char* name;
        std::string text;
        MCPStatus expected;
    };
    // Status reads the parsed TOML rather than the text. A header that only appears inside a
    // string does not count, and neither does a QUORL_TOKEN in another table. An inline env table
    // counts the same as a [mcp_servers.quorl.env] header, and QUORL_URL is not compared.
    const Case cases[] = {
        {"ours", block(), MCPStatus::installed},
        {"no table", "[mcp_servers.other]\n" + command, MCPStatus::notInstalled},
        {"our header only in a string", "note = \"[mcp_servers.quorl]\"\n" + command,
         MCPStatus::notInstalled},
        {"not TOML", block() + "\nbroken =", MCPStatus::notInstalled},
        {"another command",
         "[mcp_servers.quorl]\ncommand = \"/elsewhere/quorl-mcp\"\n[mcp_servers.quorl.env]\n"
         "QUORL_TOKEN = \"tok-123_ABC\"\n",
         MCPStatus::needsUpdate},
        {"no environment", "[mcp_servers.quorl]\n" + command, MCPStatus::needsUpdate},
        {"the token in another table",
         "[mcp_servers.quorl]\n" + command + "[other]\nQUORL_TOKEN = \"tok-123_ABC\"\n",
         MCPStatus::needsUpdate},
        {"another token",
         "[mcp_servers.quorl]\n" + command + "[mcp_servers.quorl.env]\nQUORL_TOKEN = \"old\"\n",
         MCPStatus::needsUpdate},
        {"a token that is no string", "[mcp_servers.quorl]\n" + command + "env = { QUORL_TOKEN = 1 }\n",
         MCPStatus::needsUpdate},
        {"another URL",
         "[mcp_servers.quorl]\n" + command + "env = { QUORL_TOKEN = \"tok-123_ABC\", QUORL_URL = \"x\" }\n",
         MCPStatus::installed},
    };
    for (const Case& c : cases) {
        givenFile(c.text);
        EXPECT_EQ(status(), c.expected) << c.name;
    }
    // Even our own block reads as notInstalled once the executable it names is removed.
    givenFile(block());
    fs::remove(home.entry.command);
    EXPECT_EQ(status(), MCPStatus::notInstalled);
}

// An empty token is written as QUORL_TOKEN = "" and matches an entry whose token is empty.
TEST_F(CodexConfigTest, emptyTokenMatchesAnEmptyWriteToken) {
    home.entry.token = "";
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_NE(readFile(config.path()).find("QUORL_TOKEN = \"\""), std::string::npos);
    EXPECT_EQ(status(), MCPStatus::installed);
}

// An existing file keeps its 0640 mode through the install.
TEST_F(CodexConfigTest, existingModeIsKeptAndLinksAreWrittenThrough) {
    givenFile("a = 1\n");
    fs::permissions(config.path(), fs::perms(0640));
    EXPECT_EQ(config.install(home.entry), ConfigEdit::written);
    EXPECT_EQ(fileMode(config.path()), 0640u);

    // config.toml -> ../dotfiles/codex.toml
    fs::create_directories(home / "dotfiles");
    fs::rename(config.path(), home / "dotfiles" / "codex.toml");
    // The relative link is resolved from the link's own folder. Remove rewrites the target,
    // leaving exactly the text from before the install with its mode kept, and the link itself
    // stays a link.
    fs::create_symlink("../dotfiles/codex.toml", config.path());
    EXPECT_EQ(config.remove(), ConfigEdit::written);
    EXPECT_TRUE(fs::is_symlink(config.path()));
    EXPECT_EQ(readFile(home / "dotfiles" / "codex.toml"), "a = 1\n");  // as before the install
    EXPECT_EQ(fileMode(home / "dotfiles" / "codex.toml"), 0640u);
}

}  // namespace
