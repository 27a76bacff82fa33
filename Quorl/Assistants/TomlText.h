// Recognising TOML table header lines, which is all the Codex configuration needs to handle as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::app {

struct TomlHeader {
    bool arrayOfTables = false;     // [[name]]
    std::vector<std::string> keys;  // ["mcp_servers", "quorl"] for [ mcp_servers . "quorl" ]
};

// The UTF-8 byte-order mark. toml++ skips it at the very start of a text, and nowhere else.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text that toml++ reads as the document: `text` after a leading byte-order mark.
std::string_view withoutByteOrderMark(std::string_view text);

// The header a line holds: "[a.b]" or "[[a.b]]", with spaces or tabs around the brackets and the keys,
// bare, "quoted" or 'literal' keys, an optional "# comment" and a final CR. nullopt for any other
// line (a key, a comment, an array's continuation line). A quoted key with escapes keeps them as
// written, so it never equals a plain name.
std::optional<TomlHeader> tomlTableHeader(std::string_view line);

}  // namespace quorl::app
