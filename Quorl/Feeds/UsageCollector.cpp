#include "Quorl/Feeds/UsageCollector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Platform/Files/RegularFile.h"
#include "Quorl/Feeds/Rounding.h"

namespace quorl::app {

namespace {

using files::RegularFile;
using kit::JSONValue;

// The rate-limit file's numbers; a boolean counts as 1 or 0, any other type as absent.
std::optional<double> numberMember(const JSONValue::Object& object, const std::string& key) {
    auto member = object.find(key);
    if (member == object.end()) return std::nullopt;
    if (const double* number = member->second.ifNumber()) return *number;
    if (const bool* flag = member->second.ifBool()) return *flag ? 1.0 : 0.0;
    return std::nullopt;
}

const JSONValue::Object* objectMember(const JSONValue::Object& object, const std::string& key) {
    auto member = object.find(key);
    return member == object.end() ? nullptr : member->second.ifObject();
}

JSONValue numberOrNull(std::optional<double> value) {
    return value ? JSONValue(*value) : JSONValue(nullptr);
}

// The quotient truncated toward zero, then clamped to a slot; decided on the double, so a quotient out
// of any integer's range (or NaN) never reaches a conversion.
std::size_t slotAt(double quotient) {
    if (!(quotient > 0)) return 0;
    if (quotient >= UsageCollector::slotCount - 1) return UsageCollector::slotCount - 1;
    return static_cast<std::size_t>(quotient);
}

// One value per slot up to `current`: how much of the window's allowance that slot used, where 1 is its
// even share (100/48 points) and 3 the most shown. Slots up to the first reading give 0; an empty slot
// repeats the previous reading, so a rise shows in the next slot that holds one.
std::vector<double> barValues(const std::vector<std::optional<double>>& used, std::size_t current) {
    std::vector<double> bars(current + 1, 0.0);
    std::size_t first = 0;
    while (!used[first]) ++first;  // the current slot holds a reading
    double previous = *used[first];
    for (std::size_t slot = first + 1; slot <= current; ++slot) {
        double value = used[slot].value_or(previous);
        double share = std::max(0.0, value - previous) * UsageCollector::slotCount / 100;
        bars[slot] = roundedToTwoDecimals(std::min(share, 3.0));
        previous = value;
    }
    return bars;
}

}  // namespace

bool UsageCollector::isWidgetName(std::string_view name) {
    return std::find(widgetNames.begin(), widgetNames.end(), name) != widgetNames.end();
}

UsageCollector::UsageCollector(const std::filesystem::path& homeFolder, std::filesystem::path dataFolder)
    : rateLimitsPath_(homeFolder / ".claude" / "quorl-rate-limits.json"),
      dataFolder_(std::move(dataFolder)),
      historyPath_(dataFolder_ / "usage-history.json") {}

JSONValue UsageCollector::collect(double now) const {
    static const JSONValue unavailable = JSONValue::Object{{"available", false}};
    auto bytes = RegularFile::read(rateLimitsPath_, maxRateLimitsBytes, RegularFile::Links::follow);
    if (!bytes) return unavailable;
    auto parsed = JSONValue::parse(*bytes);
    if (!parsed || !parsed->ifObject()) return unavailable;
    const JSONValue::Object& limits = *parsed->ifObject();
    const JSONValue::Object* fiveHour = objectMember(limits, "five_hour");
    const JSONValue::Object* sevenDay = objectMember(limits, "seven_day");

    History history = loadHistory();
    std::vector<double> currentRates = updateWindow(fiveHour, history.fiveHour, fiveHourLength, now);
    std::vector<double> weeklyRates = updateWindow(sevenDay, history.sevenDay, sevenDayLength, now);
    saveHistory(history);

    return JSONValue::Object{
        {"available", fiveHour || sevenDay},
        {"current", windowObject(fiveHour, false, currentRates, fiveHourLength, now)},
        {"weekly", windowObject(sevenDay, true, weeklyRates, sevenDayLength, now)},
        {"capturedAt", numberOrNull(numberMember(limits, "captured_at"))},
    };
}

std::vector<double> UsageCollector::updateWindow(const JSONValue::Object* window, WinHistory& history,
                                                 double length, double now) {
    auto used = window ? numberMember(*window, "used_percentage") : std::nullopt;
    auto resetsAt = window ? numberMember(*window, "resets_at") : std::nullopt;
    if (!used || !resetsAt) return {};

    double start = *resetsAt - length;
    if (history.start != start || history.used.size() != slotCount) {
        history.start = start;
        history.used.assign(slotCount, std::nullopt);
    }
    std::size_t slot = slotAt((now - start) / (length / slotCount));
    history.used[slot] = *used;
    return barValues(history.used, slot);
}

JSONValue UsageCollector::windowObject(const JSONValue::Object* window, bool weekly,
                                       const std::vector<double>& rates, double length, double now) {
    auto used = window ? numberMember(*window, "used_percentage") : std::nullopt;
    auto resetsAt = window ? numberMember(*window, "resets_at") : std::nullopt;
    JSONValue::Object object{
        {"usage", numberOrNull(used ? std::optional(roundedToOneDecimal(*used)) : std::nullopt)},
        {"time", nullptr},
        {"reset", ""},
        {"resetAt", numberOrNull(resetsAt)},
        {"rates", JSONValue::Array(rates.begin(), rates.end())},
    };
    if (resetsAt) {
        double elapsed = (now - (*resetsAt - length)) / length * 100;
        object["time"] = elapsed > 0 ? roundedToOneDecimal(std::min(elapsed, 100.0)) : 0.0;
        object["reset"] = resetText(weekly, *resetsAt);
    }
    return object;
}

std::string UsageCollector::resetText(bool weekly, double resetsAt) {
    // Kept within the years 1 to 9999, where the conversion to time_t and to a calendar date is exact.
    constexpr double kEarliest = -62135596800.0;
    constexpr double kLatest = 253402300799.0;
    double seconds = resetsAt > kEarliest ? std::min(resetsAt, kLatest) : kEarliest;
    std::time_t moment = static_cast<std::time_t>(std::floor(seconds));
    ::tzset();  // localtime_r need not notice a changed TZ by itself
    std::tm local{};
    if (!::localtime_r(&moment, &local)) return "";

    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[32];
    std::snprintf(text, sizeof text, "%s%d:%02d%s", weekly ? "" : "Resets ", hour, local.tm_min,
                  local.tm_hour < 12 ? "am" : "pm");
    return weekly ? std::string(kWeekdays[local.tm_wday]) + ", " + text : std::string(text);
}

}  // namespace quorl::app
