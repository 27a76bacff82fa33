/*
 * Edits Codex's TOML configuration as text. stripServerTables cuts our tables out line by line,
 * and install appends configBlock after what remains. Each result is parsed back with toml++
 * before ConfigFile::replace writes it. The check compares the whole document, printed without
 * mcp_servers.quorl, before and after the edit, so a line edit that would change any other value
 * is refused. All parsing goes through parsedToml, which first rejects text nesting deeper than
 * kMaxTomlDepth. status caches through StatusCache, so the parse and its warning happen once per
 * file content.
 */
#include "Quorl/Assistants/CodexConfig.h"

#include <sstream>

#include <toml++/toml.h>

#include "Quorl/Assistants/QuotedString.h"
#include "Quorl/Assistants/TomlNesting.h"
#include "Quorl/Assistants/TomlText.h"
#include "QuorlServer/Log.h"

namespace quorl::app {

namespace {

// An array-of-tables header such as [[mcp_servers.quorl]] is not ours; [mcp_servers.quorl.env] is,
// since only the first two keys are compared.
bool isServerTable(const TomlHeader& header) {
    return !header.arrayOfTables && header.keys.size() >= 2 && header.keys[0] == "mcp_servers" &&
           header.keys[1] == "quorl";
}

// The one way into toml++: a text nested too deeply for its recursion never reaches it.
kit::Result<toml::table, std::string> parsedToml(std::string_view text) {
    if (!tomlNestsWithin(text)) {
        return "it nests deeper than " + std::to_string(kMaxTomlDepth) + " levels";
    }
    try {
        return toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::string("it is not TOML in UTF-8");
    }
}

const toml::table* serverTable(const toml::table& document) {
    // as_table gives null both when a key is missing and when quorl is not a table, so either
    // reads as no entry.
    return document["mcp_servers"]["quorl"].as_table();
}

// Everything but our table, printed, so that two documents compare by what they hold (NaN included).
std::string otherValues(toml::table document) {
    // An mcp_servers left empty is dropped too, so a file that had no mcp_servers compares equal
    // to itself after install adds one holding only quorl.
    if (auto* servers = document["mcp_servers"].as_table()) {
        servers->erase("quorl");
        if (servers->empty()) document.erase("mcp_servers");
    }
    std::ostringstream printed;
    printed << toml::toml_formatter(document);
    return printed.str();
}

bool holds(const toml::table& server, const MCPServerEntry& entry) {
    // Unlike entryStatus, this also compares the URL, so install confirms every value it wrote.
    return server["command"].value<std::string>() == entry.command.native() &&
           server["env"]["QUORL_URL"].value<std::string>() == entry.url &&
           server["env"]["QUORL_TOKEN"].value<std::string>() == entry.token;
}

// A leading byte-order mark stays in front of the text; our tables are found in what follows it, where
// toml++ reads, so a header on the first line is recognised.
std::string byteOrderMarkOf(std::string_view text) {
    // With no byte-order mark the sizes match and the result is empty.
    return std::string(text.substr(0, text.size() - withoutByteOrderMark(text).size()));
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(kBlanks);
    // All blanks: empty, which install treats as nothing to keep.
    if (first == std::string_view::npos) return {};
    // For "\n a \n", first and last are both 2, giving "a".
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

CodexConfig::CodexConfig(const std::filesystem::path& homeFolder)
    : path_(homeFolder / ".codex" / "config.toml") {}

std::string CodexConfig::configBlock(const MCPServerEntry& entry) {
    return "[mcp_servers.quorl]\ncommand = " + quotedString(entry.command.native()) +
           "\nargs = []\n\n[mcp_servers.quorl.env]\nQUORL_URL = " + quotedString(entry.url) +
           "\nQUORL_TOKEN = " + quotedString(entry.token);
}

std::string CodexConfig::stripServerTables(std::string_view text) {
    std::string kept;
    bool dropping = false;
    bool firstLine = true;
    // Looping while start <= size makes text ending in a line feed yield a final empty line;
    // keeping that line restores the line feed, as "a\n" comes back as "a\n".
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // A header switches dropping on or off; lines before any header or under other tables are
        // kept, and lines under ours, comments and blanks included, are dropped.
        if (auto header = tomlTableHeader(line)) dropping = isServerTable(*header);
        if (dropping) continue;
        if (!firstLine) kept += '\n';
        kept += line;
        firstLine = false;
    }
    return kept;
}

ConfigEdit CodexConfig::install(const MCPServerEntry& entry) const {
    if (!entry.isText()) return refuse("the server path or token is not UTF-8 text");
    auto loaded = ConfigFile::load(path_);
    if (!loaded) return refuse(loaded.error());
    // A missing file counts as empty text, which toml++ parses as an empty table.
    const std::string old = loaded->text.value_or("");
    // Parsing the old text first refuses a broken file and gives the values every other value is
    // compared against.
    auto before = parsedToml(old);
    if (!before) return refuse(before.error());

    const std::string_view body = withoutByteOrderMark(old);
    std::string kept(trimmed(stripServerTables(body)));
    // Trimming before adding one blank line means a second install of the same entry rebuilds
    // identical text, which replace reports as unchanged.
    if (!kept.empty()) kept += "\n\n";
    std::string text = byteOrderMarkOf(old) + kept + configBlock(entry) + "\n";
    auto after = parsedToml(text);
    const toml::table* server = after ? serverTable(*after) : nullptr;
    // The table must parse, hold the entry's command, URL and token, and leave every other value
    // as it was.
    if (!server || !holds(*server, entry) || otherValues(*after) != otherValues(*before)) {
        return refuse("the change would not touch our own tables alone");
    }
    return ConfigFile::replace(path_, *loaded, text);
}

ConfigEdit CodexConfig::remove() const {
    auto loaded = ConfigFile::load(path_);
    if (!loaded) return refuse(loaded.error());
    // No file, nothing to remove.
    if (!loaded->text) return ConfigEdit::unchanged;
    auto before = parsedToml(*loaded->text);
    if (!before) return refuse(before.error());

    std::string text =
        byteOrderMarkOf(*loaded->text) + stripServerTables(withoutByteOrderMark(*loaded->text));
    auto after = parsedToml(text);
    // A quorl table that survives the strip, such as an inline table under [mcp_servers], which
    // has no header of its own, makes remove refuse.
    if (!after || serverTable(*after) || otherValues(*after) != otherValues(*before)) {
        return refuse("the change would not touch our own tables alone");
    }
    return ConfigFile::replace(path_, *loaded, text);
}

MCPStatus CodexConfig::status(const MCPServerEntry& entry) const {
    if (!serverExists(entry)) return MCPStatus::notInstalled;
    auto bytes = ConfigFile::read(path_);
    if (!bytes) return MCPStatus::notInstalled;
    // statusOf runs only when StatusCache sees new bytes or a new entry.
    return lastStatus_.statusOf(*bytes, entry, [&] { return statusOf(*bytes, entry); });
}

// Runs once for each new content of the file, so a file that cannot be parsed is logged once.
MCPStatus CodexConfig::statusOf(std::string_view text, const MCPServerEntry& entry) const {
    auto document = parsedToml(text);
    if (!document) {
        server::Log::warning("mcp", path_.string() + " cannot be checked (" + document.error() +
                                        "); Codex counts as without our entry");
        return MCPStatus::notInstalled;
    }
    const toml::table* server = serverTable(*document);
    if (!server) return MCPStatus::notInstalled;
    auto command = (*server)["command"].value<std::string>();
    auto token = (*server)["env"]["QUORL_TOKEN"].value<std::string>();
    // A missing or non-string value becomes nullptr, which entryStatus reads as needsUpdate.
    return entryStatus(entry, command ? &*command : nullptr, token ? &*token : nullptr);
}

}  // namespace quorl::app
