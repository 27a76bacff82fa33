// The AI assistant's rate-limit usage as the usage widget's live data. Reads
// <home>/.claude/quorl-rate-limits.json, which another program writes, only when it is a regular file of
// at most 1 MiB; keeps a 48-slot history per window in <data>/usage-history.json (atomic, 0600). Reset
// texts are in the process's time zone (TZ) and never depend on its locale. Whatever the file holds,
// numbers are clamped before they become slots or times. Not thread-safe: one owner calls collect().
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlKit/Json/JSONValue.h"

namespace quorl::app {

class UsageCollector {
  public:
    // The widgets fed with the payload: the first one in display order with either name.
    static constexpr std::array<std::string_view, 2> widgetNames = {"Claude Code", "Claude Code usage"};
    static bool isWidgetName(std::string_view name);

    static constexpr double fiveHourLength = 18000;   // seconds
    static constexpr double sevenDayLength = 604800;  // seconds
    static constexpr std::size_t slotCount = 48;
    static constexpr std::size_t maxRateLimitsBytes = 1 << 20;

    // One window's history: the window start its slots belong to, and per slot the used percentage
    // seen last while that slot was the current one.
    struct WinHistory {
        double start = 0;
        std::vector<std::optional<double>> used = std::vector<std::optional<double>>(slotCount);
        friend bool operator==(const WinHistory&, const WinHistory&) = default;
    };
    struct History {
        WinHistory fiveHour;
        WinHistory sevenDay;
        friend bool operator==(const History&, const History&) = default;
    };

    // homeFolder holds ".claude/quorl-rate-limits.json"; dataFolder gets "usage-history.json" (it is
    // created 0700 when missing).
    UsageCollector(const std::filesystem::path& homeFolder, std::filesystem::path dataFolder);

    // {"available", "current", "weekly", "capturedAt"}, or {"available": false} when the rate-limit
    // file cannot be read or is not a JSON object (the history is then left alone). Otherwise the
    // history is read, updated and written back.
    kit::JSONValue collect(double now) const;

    const std::filesystem::path& rateLimitsPath() const { return rateLimitsPath_; }
    const std::filesystem::path& historyPath() const { return historyPath_; }

    // The steps of collect(). `window` is the window's object from the rate-limit file, or nullptr.
    // Stores the reading in its slot (restarting the slots when the window start moved) and returns one
    // bar value per slot up to the current one; empty, history untouched, without both numbers.
    static std::vector<double> updateWindow(const kit::JSONValue::Object* window, WinHistory& history,
                                            double length, double now);
    // {"usage", "time", "reset", "resetAt", "rates"}.
    static kit::JSONValue windowObject(const kit::JSONValue::Object* window, bool weekly,
                                       const std::vector<double>& rates, double length, double now);
    // "Resets 3:05pm" (five-hour window) or "Mon, 3:05pm" (weekly), in the current time zone.
    static std::string resetText(bool weekly, double resetsAt);

  private:
    History loadHistory() const;
    void saveHistory(const History& history) const;

    std::filesystem::path rateLimitsPath_;
    std::filesystem::path dataFolder_;
    std::filesystem::path historyPath_;
};

}  // namespace quorl::app
