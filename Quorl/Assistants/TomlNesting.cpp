#include "Quorl/Assistants/TomlNesting.h"

#include <algorithm>
#include <vector>

#include "Quorl/Assistants/TomlText.h"

namespace quorl::app {

namespace {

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

    // "[a.b.c]" is three levels, "[[a.b]]" three too (the array and its two keys).
    void header() {
        ++at_;
        std::size_t depth = 1;
        if (at_ < text_.size() && text_[at_] == '[') {
            ++at_;
            ++depth;
        }
        while (at_ < text_.size() && !tooDeep_) {
            const char c = text_[at_];
            if (c == '"' || c == '\'') {
                skipString(c);
                continue;
            }
            if (c == ']' || c == '\n' || c == '[' || c == '{' || c == '#') break;
            if (c == '.') reach(++depth);
            ++at_;
        }
        reach(depth);
        tableDepth_ = depth;
        lineStart_ = false;
        startKey();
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
};

}  // namespace

bool tomlNestsWithin(std::string_view text, std::size_t maxDepth) {
    return NestingScanner(text, maxDepth).withinLimit();
}

}  // namespace quorl::app
