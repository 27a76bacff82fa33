/*
 * Edits Claude Code's JSON configuration through EditableJson. load reads the file through
 * ConfigFile and parses it. install and remove change only mcpServers.quorl and pass the
 * pretty-printed root to ConfigFile::replace. status reads the raw bytes and lets StatusCache
 * decide whether to parse them again. A missing file loads as an empty object with no previous
 * text, so install creates the file and remove leaves it alone.
 */
#include "Quorl/Assistants/ClaudeCodeConfig.h"

namespace quorl::app {

namespace {

// statusOf reads back only command and env.QUORL_TOKEN, so an entry with a different URL still
// counts as installed.
EditableJson serverEntry(const MCPServerEntry& entry) {
    EditableJson env = EditableJson::object();
    env.set("QUORL_URL", EditableJson::string(entry.url));
    env.set("QUORL_TOKEN", EditableJson::string(entry.token));
    EditableJson server = EditableJson::object();
    server.set("type", EditableJson::string("stdio"));
    server.set("command", EditableJson::string(entry.command.native()));
    server.set("args", EditableJson::array());
    server.set("env", std::move(env));
    return server;
}

// Null in gives null out, and a member of another type reads as absent, so lookups chain without
// checks, as in statusOf.
const EditableJson* objectMember(const EditableJson* object, std::string_view key) {
    const EditableJson* member = object ? object->member(key) : nullptr;
    return member && member->isObject() ? member : nullptr;
}

const std::string* stringMember(const EditableJson* object, std::string_view key) {
    const EditableJson* member = object ? object->member(key) : nullptr;
    return member ? member->ifString() : nullptr;
}

}  // namespace

ClaudeCodeConfig::ClaudeCodeConfig(const std::filesystem::path& homeFolder)
    : path_(homeFolder / ".claude.json") {}

kit::Result<ClaudeCodeConfig::Loaded, std::string> ClaudeCodeConfig::load() const {
    auto file = ConfigFile::load(path_);
    if (!file) return file.error();
    // No file: a Contents without text, which remove checks to report unchanged.
    if (!file->text) return Loaded{{}, EditableJson::object()};
    auto root = parsedRoot(*file->text);
    if (!root) return root.error();
    return Loaded{std::move(*file), std::move(*root)};
}

kit::Result<EditableJson, std::string> ClaudeCodeConfig::parsedRoot(std::string_view bytes) {
    auto root = EditableJson::parse(bytes);
    if (!root) return std::string("it is not JSON text in UTF-8");
    if (!root->isObject()) return std::string("it is not a JSON object");
    return std::move(*root);
}

ConfigEdit ClaudeCodeConfig::install(const MCPServerEntry& entry) const {
    if (!entry.isText()) return refuse("the server path or token is not UTF-8 text");
    auto loaded = load();
    if (!loaded) return refuse(loaded.error());
    EditableJson& root = loaded->root;
    EditableJson* servers = root.member("mcpServers");
    // A non-object mcpServers is refused rather than overwritten, so the user's value is kept.
    if (servers && !servers->isObject()) return refuse("its \"mcpServers\" is not an object");
    if (!servers) {
        root.set("mcpServers", EditableJson::object());
        // Fetched after set so the pointer refers to the object now held in root.
        servers = root.member("mcpServers");
    }
    servers->set("quorl", serverEntry(entry));
    return save(*loaded);
}

ConfigEdit ClaudeCodeConfig::remove() const {
    auto loaded = load();
    if (!loaded) return refuse(loaded.error());
    EditableJson* servers = loaded->root.member("mcpServers");
    // Each case with nothing to erase is unchanged, including an mcpServers of another type, which
    // install would refuse.
    if (!loaded->file.text || !servers || !servers->isObject() || !servers->erase("quorl")) {
        return ConfigEdit::unchanged;
    }
    return save(*loaded);
}

MCPStatus ClaudeCodeConfig::status(const MCPServerEntry& entry) const {
    if (!serverExists(entry)) return MCPStatus::notInstalled;
    auto bytes = ConfigFile::read(path_);
    if (!bytes) return MCPStatus::notInstalled;
    // The lambda runs only for new bytes or a new entry; an unparsable file counts as
    // notInstalled.
    return lastStatus_.statusOf(*bytes, entry, [&] {
        auto root = parsedRoot(*bytes);
        return root ? statusOf(*root, entry) : MCPStatus::notInstalled;
    });
}

MCPStatus ClaudeCodeConfig::statusOf(const EditableJson& root, const MCPServerEntry& entry) {
    const EditableJson* server = objectMember(objectMember(&root, "mcpServers"), "quorl");
    if (!server) return MCPStatus::notInstalled;
    return entryStatus(entry, stringMember(server, "command"),
                       stringMember(objectMember(server, "env"), "QUORL_TOKEN"));
}

ConfigEdit ClaudeCodeConfig::save(const Loaded& loaded) const {
    // replace compares this text with the old bytes, so a file already pretty-printed with the
    // same entry is not rewritten.
    return ConfigFile::replace(path_, loaded.file, loaded.root.pretty());
}

}  // namespace quorl::app
