// How deeply a TOML text nests, measured before any parser sees it: toml++ builds (and later frees and
// prints) a document recursively, so a header like [a.a.a...] 50,000 keys deep overflows the stack.
// Stateless; one pass over the text that stops at the first level past the limit, keeping no more than
// the keys of the arrays of tables that headers declare.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorl::app {

// Far deeper than any configuration a person writes, and as deep as toml++ lets arrays and inline
// tables nest.
inline constexpr std::size_t kMaxTomlDepth = 256;

// Whether no value of `text` sits more than `maxDepth` levels deep. Each key of a table header, each key
// of a dotted key, each array and each inline table is a level, and a header key that names an array of
// tables two (the array and its last element); strings and comments are skipped. The text is read as
// toml++ reads it, after a leading byte-order mark. A text that is not TOML is measured as far as it
// reads like TOML, so the answer errs on the deep side.
bool tomlNestsWithin(std::string_view text, std::size_t maxDepth = kMaxTomlDepth);

}  // namespace quorl::app
