// Feeds arbitrary bytes to the nesting check that guards toml++ and, where the check lets them
// through, to toml++ as the Codex configuration reads them (parse, copy, print, free) on a thread with a
// small stack. toml++ does each of those recursively, so a text that gets past the check and nests far
// deeper than its limit overflows that stack, which AddressSanitizer reports as a crash. What toml++
// builds is also measured, without recursion, so a text that passes the check and builds more levels
// than it allows stops the run at once, deep enough to overflow or not.
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "Quorl/Assistants/TomlNesting.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using quorl::app::kMaxTomlDepth;

// The least stack on which toml++ parses, copies, prints and frees a document 256 levels deep,
// measured in this build (clang 14, ASan and UBSan; toml++ is Debian's shared library) by bisecting
// between a stack that crashed and one that held: 81 KiB for a header of 255 keys and a value, 46 KiB
// for 128 nested arrays of tables, 227 KiB for arrays nested 255 deep, 333 KiB for inline tables nested
// 255 deep (336 KiB when the innermost value is an error). Values cost about 1.3 KiB a level, since
// toml++ parses them recursively; it refuses values nested deeper than 256 itself. Tables that headers
// and dotted keys make cost about 270 bytes a level (120 KiB for 400 levels), or 80 when an error
// follows and they are only freed (45 KiB for 400). So no stack holds every text of 256 levels and
// overflows on every one of 400: this one holds the deepest values the check allows with half as much
// again to spare, and overflows on tables past about 1,900 levels, or 6,400 when they are only freed;
// the measure of what toml++ built catches the levels in between.
constexpr std::size_t kStackBytes = 512 * 1024;

// The levels below the root, as the check counts them: each table, array and value is one.
std::size_t levelsOf(const toml::table& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const toml::node*, std::size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        auto [node, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        if (const toml::table* table = node->as_table()) {
            for (auto&& [key, child] : *table) pending.emplace_back(&child, level + 1);
        } else if (const toml::array* array = node->as_array()) {
            for (const toml::node& child : *array) pending.emplace_back(&child, level + 1);
        }
    }
    return deepest;
}

// The text up to the start of line `line` (counted from 1).
std::string_view linesBefore(std::string_view text, std::size_t line) {
    std::size_t end = 0;
    for (; line > 1 && end != std::string_view::npos; --line) {
        end = text.find('\n', end);
        if (end != std::string_view::npos) ++end;
    }
    return text.substr(0, end == std::string_view::npos ? text.size() : end);
}

// What toml++ builds of the text. Where it refuses the text, it has built, and freed, the tables of
// the lines before the error: those lines again, which the check passes as it passed the whole.
std::optional<toml::table> parsed(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        try {
            return toml::parse(linesBefore(text, error.source().begin.line));
        } catch (const toml::parse_error&) {
            return std::nullopt;
        }
    }
}

void readAsTheCodexConfigurationDoes(std::string_view text) {
    std::optional<toml::table> document = parsed(text);
    if (!document) return;
    if (std::size_t levels = levelsOf(*document); levels > kMaxTomlDepth) {
        std::fprintf(stderr, "the check passed a text that toml++ builds %zu levels deep\n", levels);
        std::abort();
    }
    toml::table copy = *document;  // the comparison of the other values works on copies
    std::ostringstream printed;
    printed << toml::toml_formatter(copy);
}

// One thread with the small stack, made once and handed each text in turn: a thread for each text
// cost more than all the rest of a run.
class SmallStackReader {
  public:
    SmallStackReader() {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, kStackBytes);
        const int failed = pthread_create(&thread_, &attributes, &SmallStackReader::loop, this);
        pthread_attr_destroy(&attributes);
        if (failed) {
            std::fprintf(stderr, "no thread for toml++: error %d\n", failed);
            std::abort();
        }
    }

    ~SmallStackReader() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        pthread_join(thread_, nullptr);
    }

    void read(std::string_view text) {
        std::unique_lock lock(mutex_);
        text_ = text;
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !pending_; });
    }

  private:
    static void* loop(void* self) {
        auto* reader = static_cast<SmallStackReader*>(self);
        std::unique_lock lock(reader->mutex_);
        while (true) {
            reader->changed_.wait(lock, [reader] { return reader->pending_ || reader->stopping_; });
            if (reader->stopping_) return nullptr;
            readAsTheCodexConfigurationDoes(reader->text_);
            reader->pending_ = false;
            reader->changed_.notify_all();
        }
    }

    pthread_t thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string_view text_;
    bool pending_ = false;
    bool stopping_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SmallStackReader reader;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (quorl::app::tomlNestsWithin(text)) reader.read(text);
    return 0;
}

// Nesting comes from repetition, which byte mutations seldom make: now and then a short piece of the
// input is repeated up to a few hundred times in place (".a" in a header, "[" or "{a = " in a value).
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    std::minstd_rand random(seed);
    const std::size_t start = size == 0 ? 0 : random() % size;
    const std::size_t length = std::min<std::size_t>(1 + random() % 8, size - start);
    const std::size_t room = size < maxSize && length > 0 ? (maxSize - size) / length : 0;
    if (room == 0 || random() % 4 != 0) return LLVMFuzzerMutate(data, size, maxSize);
    const std::size_t copies = std::min<std::size_t>(1 + random() % 400, room);
    std::memmove(data + start + length * (copies + 1), data + start + length, size - start - length);
    for (std::size_t copy = 1; copy <= copies; ++copy) {
        std::memcpy(data + start + length * copy, data + start, length);
    }
    return size + length * copies;
}
