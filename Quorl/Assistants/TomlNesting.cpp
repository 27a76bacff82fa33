#include "Quorl/Assistants/TomlNesting.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Quorl/Assistants/TomlText.h"

namespace quorl::app {

namespace {

// The arrays of tables that headers declared so far, as a tree of their keys. Keys compare as toml++
// compares them, by their text without quotes. A quoted key with escapes is not decoded, so the path
// through it is unknown: every key from there on counts as an array of tables once any was declared,
// and once an array was declared through such a key, every key does. That errs on the deep side.
class TableArrays {
  public:
    struct Key {
        std::string text;
        bool known = true;  // false for a quoted key with escapes or one that is not TOML
    };

    static constexpr std::size_t kRoot = 0;

    // Where `key` leads from `place`. Without `create`, it leads nowhere when no declared array lies on
    // or below it.
    std::size_t follow(std::size_t place, const Key& key, bool create) {
        if (place == kUnknown || !key.known) return kUnknown;
        if (place == kNowhere) return kNowhere;
        std::pair<std::size_t, std::string> edge{place, key.text};
        if (!create) {
            auto found = children_.find(edge);
            return found == children_.end() ? kNowhere : found->second;
        }
        auto [found, added] = children_.try_emplace(std::move(edge), isArray_.size());
        if (added) isArray_.push_back(false);
        return found->second;
    }

    bool isArray(std::size_t place) const {
        if (unknownDeclared_) return true;
        if (place == kUnknown) return anyDeclared_;
        return place != kNowhere && isArray_[place];
    }

    void declare(std::size_t place) {
        anyDeclared_ = true;
        if (place == kUnknown) unknownDeclared_ = true;
        if (place < isArray_.size()) isArray_[place] = true;
    }

  private:
    static constexpr std::size_t kNowhere = SIZE_MAX;
    static constexpr std::size_t kUnknown = SIZE_MAX - 1;

    std::map<std::pair<std::size_t, std::string>, std::size_t> children_;
    std::vector<bool> isArray_{false};  // by place; the root is none
    bool anyDeclared_ = false;
    bool unknownDeclared_ = false;
};

// One pass over the text that follows only what makes levels: table headers, keys up to their "=",
// arrays and inline tables. Strings and comments are skipped whole, so a bracket or a dot inside them
// counts for nothing. Where the text stops being TOML, toml++ stops parsing, so what comes after can
// only make the answer stricter than it needs to be. The text starts where toml++ starts: after a
// leading byte-order mark, so a header on the first line is read as the header it is.
class NestingScanner {
  public:
    NestingScanner(std::string_view text, std::size_t maxDepth)
        : text_(withoutByteOrderMark(text)), maxDepth_(maxDepth) {}

    bool withinLimit() {
        while (at_ < text_.size() && !tooDeep_) step();
        return !tooDeep_;
    }

  private:
    struct Frame {
        bool isArray;
        std::size_t depth;  // where the array's elements sit, or the inline table itself
    };

    void step() {
        const char c = text_[at_];
        if (c == '#') return skipComment();
        if (c == '"' || c == '\'') {
            skipString(c);
            lineStart_ = false;
            return;
        }
        if (c == '[' && lineStart_ && frames_.empty()) return header();
        ++at_;
        if (c == ' ' || c == '\t' || c == '\r') return;
        lineStart_ = false;
        switch (c) {
            case '\n':
                // Arrays run over several lines; a statement ends only outside them.
                if (frames_.empty()) startKey();
                lineStart_ = frames_.empty();
                break;
            case '.':
                if (inKey_) reach(base() + ++keyDots_ + 1);
                break;
            case '=':
                if (inKey_) startValue();
                break;
            case '[':
            case '{':
                open(c == '[');
                break;
            case ']':
            case '}':
                close(c == ']');
                break;
            case ',':
                if (!frames_.empty() && !frames_.back().isArray) startKey();
                break;
            default:
                break;
        }
    }

    // "[a.b.c]" is three levels, "[[a.b]]" three too (the array and its two keys). A key that names an
    // array of tables is one level more: the header's tables go into the array's last element.
    void header() {
        ++at_;
        const bool isArrayOfTables = at_ < text_.size() && text_[at_] == '[';
        if (isArrayOfTables) ++at_;
        std::size_t depth = isArrayOfTables ? 2 : 1;
        std::size_t place = TableArrays::kRoot;
        TableArrays::Key key;
        while (at_ < text_.size() && !tooDeep_) {
            const char c = text_[at_];
            if (c == '"' || c == '\'') {
                quotedKey(c, key);
                continue;
            }
            if (c == ']' || c == '\n' || c == '[' || c == '{' || c == '#') break;
            ++at_;
            if (c == '.') {
                place = tableArrays_.follow(place, key, isArrayOfTables);
                if (tableArrays_.isArray(place)) ++depth;
                reach(++depth);
                key = {};
            } else if (c != ' ' && c != '\t') {
                key.text += c;
            }
        }
        reach(depth);
        if (isArrayOfTables && !tooDeep_) tableArrays_.declare(tableArrays_.follow(place, key, true));
        tableDepth_ = depth;
        lineStart_ = false;
        startKey();
    }

    // Adds a quoted header key's text, as toml++ compares it, to `key`. Escapes are not decoded: a key
    // with any is unknown, as is one that toml++ refuses (unclosed, or over several lines).
    void quotedKey(char quote, TableArrays::Key& key) {
        const std::size_t start = at_;
        skipString(quote);
        const std::string_view quoted = text_.substr(start, at_ - start);
        const bool closed = quoted.size() >= 2 && quoted.back() == quote;
        const bool multiLine = quoted.starts_with(std::string(3, quote));
        const bool escaped = quote == '"' && quoted.find('\\') != std::string_view::npos;
        if (closed && !multiLine && !escaped) {
            key.text += quoted.substr(1, quoted.size() - 2);
        } else {
            key.known = false;
        }
    }

    void startKey() {
        inKey_ = true;
        keyDots_ = 0;
    }

    void startValue() {
        valueDepth_ = base() + keyDots_ + 1;
        reach(valueDepth_);
        inKey_ = false;
    }

    // The level the current key's parent sits at.
    std::size_t base() const { return frames_.empty() ? tableDepth_ : frames_.back().depth; }

    void open(bool isArray) {
        std::size_t depth = valueDepth_;
        if (!frames_.empty() && frames_.back().isArray) {
            depth = frames_.back().depth;
        } else if (inKey_) {
            depth = base() + keyDots_ + 1;  // not TOML; count it all the same
        }
        if (isArray) ++depth;
        reach(depth);
        frames_.push_back({isArray, depth});
        if (isArray) {
            inKey_ = false;
        } else {
            startKey();
        }
    }

    // A bracket that closes nothing open is not TOML; it is ignored, which keeps the levels counted.
    void close(bool isArray) {
        if (!frames_.empty() && frames_.back().isArray == isArray) frames_.pop_back();
        inKey_ = false;
    }

    void skipComment() {
        std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end;
    }

    // '...' and "..." end at their line; ''' and """ may span lines and end at the first three quotes,
    // which take up to two more quotes with them. Basic strings have backslash escapes.
    void skipString(char quote) {
        const std::string_view three = quote == '"' ? std::string_view("\"\"\"") : std::string_view("'''");
        const bool multiLine = text_.substr(at_, 3) == three;
        const bool escapes = quote == '"';
        at_ += multiLine ? 3 : 1;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (escapes && c == '\\') {
                at_ = std::min(at_ + 2, text_.size());
            } else if (!multiLine && c == '\n') {
                return;
            } else if (c == quote && (!multiLine || text_.substr(at_, 3) == three)) {
                at_ += multiLine ? 3 : 1;
                for (int extra = 0; multiLine && extra < 2 && at_ < text_.size() && text_[at_] == quote;
                     ++extra) {
                    ++at_;
                }
                return;
            } else {
                ++at_;
            }
        }
    }

    void reach(std::size_t depth) {
        if (depth > maxDepth_) tooDeep_ = true;
    }

    std::string_view text_;
    std::size_t maxDepth_;
    std::size_t at_ = 0;
    bool tooDeep_ = false;
    bool lineStart_ = true;
    bool inKey_ = true;
    std::size_t keyDots_ = 0;
    std::size_t tableDepth_ = 0;  // keys of the last table header
    std::size_t valueDepth_ = 0;  // where the value after the last "=" sits
    std::vector<Frame> frames_;   // open arrays and inline tables, innermost last
    TableArrays tableArrays_;
};

}  // namespace

bool tomlNestsWithin(std::string_view text, std::size_t maxDepth) {
    return NestingScanner(text, maxDepth).withinLimit();
}

}  // namespace quorl::app
