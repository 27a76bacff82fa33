// The table from symbol names (the names widgets and the windows give their icons, such as
// "checkmark.circle.fill" or "music.note") to glyphs of the Material Icons font. Constant data, safe
// from any thread.
#pragma once

#include <span>
#include <string_view>

namespace quorl::app {

struct SymbolEntry {
    std::string_view name;      // the symbol name
    std::string_view material;  // the font's own name of the icon
    char32_t codepoint = 0;     // where the font keeps it
};

// Every entry, in the order of the table.
std::span<const SymbolEntry> symbolTable();

// The entry for a name, exact and case-sensitive; a name ending in ".fill" that is not listed falls
// back to the name without it. Null for an unknown name: such a symbol draws nothing.
const SymbolEntry* findSymbol(std::string_view name);

}  // namespace quorl::app
