/*
 * Matches a single line against the table header grammar, using a Cursor that consumes its text
 * from the front. The line must hold an opening bracket, an optional second one, and dot-separated
 * keys with blanks allowed around each. These are followed by the closing bracket or brackets,
 * then only blanks or a comment.
 */
#include "Quorl/Assistants/TomlText.h"

namespace quorl::app {

namespace {

bool isBareKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool atEnd() const { return text_.empty(); }
    void skipBlanks() {
        while (!text_.empty() && (text_.front() == ' ' || text_.front() == '\t')) text_.remove_prefix(1);
    }
    bool take(char c) {
        if (text_.empty() || text_.front() != c) return false;
        text_.remove_prefix(1);
        return true;
    }
    bool atComment() const { return !text_.empty() && text_.front() == '#'; }

    // Bare keys take letters, digits, _ and -. A key with none of these, as at a '[' or at the
    // end, gives nullopt, which makes the header invalid.
    std::optional<std::string> key() {
        if (take('"')) return quoted('"', true);
        if (take('\'')) return quoted('\'', false);
        std::size_t length = 0;
        while (length < text_.size() && isBareKeyCharacter(text_[length])) ++length;
        if (length == 0) return std::nullopt;
        std::string bare(text_.substr(0, length));
        text_.remove_prefix(length);
        return bare;
    }

  private:
    // The text up to the closing quote; in a basic string a backslash also takes the next character.
    std::optional<std::string> quoted(char quote, bool escapes) {
        // A backslash skips the character after it, so \" does not close the key. With no closing
        // quote the result is nullopt. The returned text is the raw span, escapes included.
        for (std::size_t i = 0; i < text_.size(); ++i) {
            if (escapes && text_[i] == '\\') {
                ++i;
            } else if (text_[i] == quote) {
                std::string key(text_.substr(0, i));
                text_.remove_prefix(i + 1);
                return key;
            }
        }
        return std::nullopt;
    }

    std::string_view text_;
};

}  // namespace

std::string_view withoutByteOrderMark(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text;
}

std::optional<TomlHeader> tomlTableHeader(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Cursor cursor(line);
    cursor.skipBlanks();
    if (!cursor.take('[')) return std::nullopt;
    TomlHeader header;
    // The two brackets of [[...]] must touch on both sides, so "[ [a]]" and "[[a] ]" both give
    // nullopt.
    header.arrayOfTables = cursor.take('[');
    do {
        cursor.skipBlanks();
        auto key = cursor.key();
        if (!key) return std::nullopt;
        header.keys.push_back(std::move(*key));
        cursor.skipBlanks();
    } while (cursor.take('.'));
    if (!cursor.take(']') || (header.arrayOfTables && !cursor.take(']'))) return std::nullopt;
    cursor.skipBlanks();
    if (!cursor.atEnd() && !cursor.atComment()) return std::nullopt;
    return header;
}

}  // namespace quorl::app
