/*
 * Reads kernel text files and parses them with small string_view tokenizers that consume their
 * input, then turns the figures into JSON payloads. Processor percentages are differences against
 * the tick counts kept from the previous sampleCPU call, so each call both measures and resets the
 * baseline. cpu() and memory() each take a fresh sample, round it to one decimal, append it to a
 * history of at most historyLen values and remember it; combo() reports those remembered values
 * together with a fresh graphics reading. A failed read gives a zero sample, which the payloads
 * report through "available".
 */
#include "Quorl/Feeds/SystemStatsCollector.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Files/RegularFile.h"
#include "Quorl/Feeds/Rounding.h"

namespace quorl::app {

namespace {

using files::RegularFile;
using kit::JSONValue;

// /proc/stat of a machine with thousands of processors stays well below this.
constexpr std::size_t kMaxKernelFileBytes = 4 << 20;
// A sysfs attribute is at most one page.
constexpr std::size_t kMaxAttributeBytes = 4096;
// Bytes per GiB (2^30), used to turn the meminfo byte counts into "usedGB" and "totalGB".
constexpr double kGiB = 1073741824.0;

std::optional<std::string> readKernelFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // Links are followed because the entries under /sys/class/drm are symbolic links; any failed
    // read gives nullopt.
    auto bytes = RegularFile::read(path, maxBytes, RegularFile::Links::follow);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Consumes one line and its newline; a last line without a newline consumes the rest. Example:
// "a\nb" yields "a" and leaves "b".
std::string_view nextLine(std::string_view& text) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// An empty result means the line has no words left; the line is then emptied as well.
std::string_view nextWord(std::string_view& line) {
    std::size_t start = line.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    // The min turns npos into the line's length when the word runs to the end.
    std::size_t end = std::min(line.find_first_of(" \t\r\n"), line.size());
    std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
}

// The whole word must be digits: "-1", "12x" and the empty word all give nullopt.
std::optional<double> unsignedNumber(std::string_view word) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return static_cast<double>(value);
}

// "cpu12" after "cpu", "card0" after "card" (not the connector "card0-DP-1").
bool hasNumberAfter(std::string_view name, std::string_view prefix) {
    // "cpu" alone fails the length check, "cpu12" passes, and "card0-DP-1" fails at the '-'.
    return name.size() > prefix.size() && name.starts_with(prefix) &&
           std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "37\n" -> 37; nothing for text that is not one finite number.
std::optional<double> decimalNumber(std::string_view text) {
    std::string_view word = nextWord(text);
    double value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // A second word makes the text invalid, so "37 38" gives nothing.
    bool whole = error == std::errc() && end == word.data() + word.size() && nextWord(text).empty();
    // Floating-point from_chars also accepts "nan" and "inf", which the finiteness check rejects.
    if (!whole || !std::isfinite(value)) return std::nullopt;
    return value;
}

// One entry per "cpuN user nice system idle [iowait irq softirq steal guest guest_nice]" line, in the
// file's order; the summary line "cpu" is skipped. Guest time is already part of user and nice, so it is
// not added again. Nothing when the file holds no such line or a malformed one.
std::optional<std::vector<SystemStatsCollector::CoreTicks>> parseCoreTicks(std::string_view text) {
    std::vector<SystemStatsCollector::CoreTicks> cores;
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        // Lines such as "cpu", "intr" or "ctxt" are skipped here because their first word is not
        // "cpu" followed by digits.
        if (!hasNumberAfter(nextWord(line), "cpu")) continue;
        double fields[8] = {};  // user nice system idle iowait irq softirq steal
        int count = 0;
        // At most eight fields are read, so guest and guest_nice are never read; the loop also
        // ends at the line's end.
        for (std::string_view word = nextWord(line); !word.empty() && count < 8; word = nextWord(line)) {
            auto value = unsignedNumber(word);
            if (!value) return std::nullopt;
            fields[count++] = *value;
        }
        // A core line with fewer than four fields rejects the whole file, not just that line.
        if (count < 4) return std::nullopt;
        // Example: fields 100 0 50 800 50 0 0 0 give busy 150 and total 1000.
        double busy = fields[0] + fields[1] + fields[2] + fields[5] + fields[6] + fields[7];
        double idle = fields[3] + fields[4];
        cores.push_back({busy, busy + idle});
    }
    if (cores.empty()) return std::nullopt;
    return cores;
}

// "MemTotal:       16318096 kB" -> bytes.
std::optional<double> meminfoBytes(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        std::string_view label = nextWord(line);
        // The label must be exactly the key plus ':', so "MemTotal" matches only "MemTotal:", not
        // "MemTotalX:".
        if (label.size() != key.size() + 1 || !label.starts_with(key) || label.back() != ':') continue;
        auto value = unsignedNumber(nextWord(line));
        // A matching line with a bad number or a unit other than kB ends the search with nothing
        // rather than trying later lines.
        if (!value || nextWord(line) != "kB") return std::nullopt;
        return *value * 1024;
    }
    return std::nullopt;
}

// A percentage made to lie within 0 to 100.
double clampedPercent(double value) {
    // The negated comparison also sends NaN to 0.
    if (!(value > 0)) return 0;
    return std::min(value, 100.0);
}

JSONValue numbers(const std::vector<double>& values) {
    return JSONValue::Array(values.begin(), values.end());
}

}  // namespace

SystemStatsCollector::SystemStatsCollector(std::filesystem::path procRoot, std::filesystem::path sysRoot)
    : procRoot_(std::move(procRoot)), sysRoot_(std::move(sysRoot)) {}

SystemStatsCollector::CpuSample SystemStatsCollector::sampleCPU() {
    auto text = readKernelFile(procRoot_ / "stat", kMaxKernelFileBytes);
    auto ticks = text ? parseCoreTicks(*text) : std::nullopt;
    if (!ticks) return {};

    CpuSample sample;
    sample.cores.reserve(ticks->size());
    // Against a different processor count the differences would pair unrelated counters.
    const bool comparable = ticks->size() == prevCore_.size();
    double busySum = 0;
    double totalSum = 0;
    for (std::size_t i = 0; i < ticks->size(); ++i) {
        if (!comparable) {
            sample.cores.push_back(0);
            continue;
        }
        // Example: previous used 150 of 1000 ticks and now 250 of 1200 gives 100 / 200, so 50
        // percent.
        double dBusy = (*ticks)[i].used - prevCore_[i].used;
        double dTotal = (*ticks)[i].total - prevCore_[i].total;
        sample.cores.push_back(dTotal > 0 ? clampedPercent(dBusy / dTotal * 100) : 0);
        // Negative differences add nothing to the sums, so one core whose counters went back
        // cannot lower the overall figure.
        busySum += std::max(dBusy, 0.0);
        totalSum += std::max(dTotal, 0.0);
    }
    // Stored even when the counts were not comparable, so the next call has a baseline to compare
    // against.
    prevCore_ = std::move(*ticks);
    // The figure comes from summed ticks, so cores weigh by elapsed ticks rather than being
    // averaged. Example: 100 of 200 and 0 of 100 give 33.3 percent, not 25.
    sample.overall = totalSum > 0 ? clampedPercent(busySum / totalSum * 100) : 0;
    return sample;
}

SystemStatsCollector::MemorySample SystemStatsCollector::sampleMemory() const {
    auto text = readKernelFile(procRoot_ / "meminfo", kMaxKernelFileBytes);
    if (!text) return {};
    double physical = meminfoBytes(*text, "MemTotal").value_or(0);
    auto available = meminfoBytes(*text, "MemAvailable");
    // Without MemTotal, physical is 0 and memory() reports itself unavailable; without
    // MemAvailable the total is still reported, with 0 used.
    if (physical <= 0 || !available) return {0, 0, physical};
    // Example: 16 GiB total and 4 GiB available give 12 GiB used, 75 percent.
    double used = std::max(physical - *available, 0.0);
    return {clampedPercent(used / physical * 100), used, physical};
}

std::optional<double> SystemStatsCollector::gpuUtilization() const {
    std::optional<double> highest;
    std::error_code error;
    // An error from opening or advancing the folder ends the loop quietly, so a missing drm folder
    // gives nullopt.
    for (std::filesystem::directory_iterator entry(sysRoot_ / "class" / "drm", error), end;
         !error && entry != end; entry.increment(error)) {
        if (!hasNumberAfter(entry->path().filename().native(), "card")) continue;
        auto text = readKernelFile(entry->path() / "device" / "gpu_busy_percent", kMaxAttributeBytes);
        auto load = text ? decimalNumber(*text) : std::nullopt;
        // Seeding the maximum with 0 turns a negative reading into 0 once any card reports one.
        if (load) highest = std::max(highest.value_or(0), *load);
    }
    if (!highest) return std::nullopt;
    return std::min(*highest, 100.0);
}

void SystemStatsCollector::appendHistory(std::vector<double>& history, double value) {
    history.push_back(value);
    // Keeps the newest historyLen values: a 31st value erases the oldest one.
    if (history.size() > historyLen) history.erase(history.begin(), history.end() - historyLen);
}

JSONValue SystemStatsCollector::cpu() {
    CpuSample sample = sampleCPU();
    double percent = roundedToOneDecimal(sample.overall);
    appendHistory(cpuHistory_, percent);
    // combo() reports this stored value, so it shows the last cpu() call rather than a new sample.
    lastCPU_ = percent;
    JSONValue::Array cores;
    cores.reserve(sample.cores.size());
    for (double core : sample.cores) cores.emplace_back(roundedToOneDecimal(core));
    // A failed read leaves the cores empty, which makes "available" false; a first sample still
    // lists zero cores, so it counts as available.
    return JSONValue::Object{{"available", !sample.cores.empty()},
                             {"percent", percent},
                             {"cores", std::move(cores)},
                             {"history", numbers(cpuHistory_)}};
}

JSONValue SystemStatsCollector::memory() {
    MemorySample sample = sampleMemory();
    double percent = roundedToOneDecimal(sample.percent);
    appendHistory(memHistory_, percent);
    lastMem_ = percent;
    return JSONValue::Object{{"available", sample.physicalBytes > 0},
                             {"percent", percent},
                             {"usedGB", roundedToOneDecimal(sample.usedBytes / kGiB)},
                             {"totalGB", roundedToOneDecimal(sample.physicalBytes / kGiB)},
                             {"history", numbers(memHistory_)}};
}

JSONValue SystemStatsCollector::combo() const {
    // "gpu" stays null unless some card reports a load.
    JSONValue::Object combo{{"available", true}, {"cpu", lastCPU_}, {"mem", lastMem_}, {"gpu", nullptr}};
    if (auto gpu = gpuUtilization()) combo["gpu"] = roundedToOneDecimal(*gpu);
    return combo;
}

}  // namespace quorl::app
