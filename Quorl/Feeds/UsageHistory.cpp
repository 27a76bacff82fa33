// The usage history file: {"fiveHour": {"start", "used": [48 numbers or null]}, "sevenDay": {...}}.

#include <algorithm>

#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/RegularFile.h"
#include "Quorl/Feeds/UsageCollector.h"

namespace quorl::app {
namespace {

// One entry of "used": a number, or null for a slot without a reading.
struct Slot {
    // Wraps one optional reading so the JSON codec can map null to an empty slot and a number to a
    // reading.
    std::optional<double> used;
};

}  // namespace
}  // namespace quorl::app

namespace quorl::kit {

using app::Slot;
using app::UsageCollector;

template <>
inline constexpr bool kJsonAcceptsNull<Slot> = true;

template <>
struct JsonCodec<Slot> {
    static Slot read(const JsonIn& in) {
        // A null entry becomes a slot without a reading; any other value must read as a double.
        if (in.value().is_null()) return {};
        return {in.as<double>()};
    }
    static OrderedJson write(const Slot& slot) {
        return slot.used ? JsonCodec<double>::write(*slot.used) : OrderedJson(nullptr);
    }
};

template <>
struct JsonCodec<UsageCollector::WinHistory> {
    static UsageCollector::WinHistory read(const JsonIn& in) {
        in.requireObject();
        // The slot list starts empty, so the decoded length is the file's. updateWindow restarts
        // any window whose length is not slotCount.
        UsageCollector::WinHistory history{in.required<double>("start"), {}};
        for (const Slot& slot : in.required<std::vector<Slot>>("used")) history.used.push_back(slot.used);
        return history;
    }
    static OrderedJson write(const UsageCollector::WinHistory& history) {
        std::vector<Slot> used(history.used.size());
        std::transform(history.used.begin(), history.used.end(), used.begin(),
                       [](std::optional<double> value) { return Slot{value}; });
        // Every slot is written, with null for a slot without a reading, so a save followed by a
        // load gives the same slots.
        return JsonObjectOut().put("start", history.start).put("used", used).take();
    }
};

template <>
struct JsonCodec<UsageCollector::History> {
    static UsageCollector::History read(const JsonIn& in) {
        in.requireObject();
        return {in.required<UsageCollector::WinHistory>("fiveHour"),
                in.required<UsageCollector::WinHistory>("sevenDay")};
    }
    static OrderedJson write(const UsageCollector::History& history) {
        return JsonObjectOut().put("fiveHour", history.fiveHour).put("sevenDay", history.sevenDay).take();
    }
};

}  // namespace quorl::kit

namespace quorl::app {

namespace {

// Ours, and about 2 KiB; anything far larger was not written by us.
constexpr std::size_t kMaxHistoryBytes = 64 * 1024;

}  // namespace

UsageCollector::History UsageCollector::loadHistory() const {
    // A missing or unreadable file, as on the first run, gives a default History; updateWindow
    // then resets its slots because the window start differs.
    auto bytes = files::RegularFile::read(historyPath_, kMaxHistoryBytes, files::RegularFile::Links::refuse);
    if (!bytes) return {};
    auto history = kit::decode<History>(*bytes);
    // A file that does not decode is treated as missing, and the next save overwrites it.
    return history ? std::move(*history) : History{};
}

void UsageCollector::saveHistory(const History& history) const {
    auto bytes = kit::encode(history);
    // If encoding fails, nothing is written and the file keeps its previous content.
    if (!bytes) return;
    using files::AtomicFile;
    auto error = AtomicFile::write(historyPath_, *bytes, AtomicFile::Sync::none);
    // Only a missing-path error leads to creating the data folder, and then only when createFolder
    // reports no error is the write retried once; the retry's result is ignored.
    if (error == std::errc::no_such_file_or_directory && !AtomicFile::createFolder(dataFolder_)) {
        AtomicFile::write(historyPath_, *bytes, AtomicFile::Sync::none);
    }
}

}  // namespace quorl::app
