/*
 * Tests UsageCollector, which reads a rate-limit JSON file under the home folder and turns its
 * five_hour and seven_day windows (used percentage and reset time) into a payload with usage,
 * elapsed time, reset text and per-slot rates. It also keeps a 48-slot history per window in a
 * file in the data folder, and the next collection reads it back. UsageFixture builds both folders
 * in temporary space. collect(now) takes the time as an argument, so tests place readings in exact
 * slots, while resetText follows the process time zone, which ScopedTimeZone changes. Cases cover
 * unusable files, history repair, clamping of extreme numbers and file modes.
 */
#include "Quorl/Feeds/UsageCollector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using namespace quorl::app;
using quorl::kit::JSONValue;
using quorl::test::fileMode;
using quorl::test::readFile;
using quorl::test::TempDir;
using quorl::test::writeFile;
namespace fs = std::filesystem;

namespace {

using Array = JSONValue::Array;
using Object = JSONValue::Object;

// Window lengths come from the collector itself, so the slot arithmetic below follows them; each
// window is split into 48 slots.
constexpr double kFiveHour = UsageCollector::fiveHourLength;
constexpr double kFiveHourSlot = kFiveHour / 48;  // 375 s
constexpr double kWeek = UsageCollector::sevenDayLength;
constexpr double kWeekSlot = kWeek / 48;  // 12600 s
constexpr double kNow = 1700000000;       // Tuesday 2023-11-14 22:13:20 UTC

// TZ for one test case, put back afterwards. Only the environment changes: the collector must notice
// a new zone by itself.
class ScopedTimeZone {
  public:
    // Remembers any existing TZ so the destructor can restore it, or unset TZ if there was none.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
    }
    ~ScopedTimeZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
    }

  private:
    std::optional<std::string> old_;
};

// %.17g prints enough digits for a double to read back as the same value, so the JSON holds
// exactly the numbers the expectations compare.
std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// One window object in the file's form: used_percentage and resets_at.
std::string window(double used, double resetsAt) {
    return R"({"used_percentage":)" + number(used) + R"(,"resets_at":)" + number(resetsAt) + "}";
}

// On a parse failure it records a failure and returns a default JSONValue, so the comparison that
// follows fails instead of crashing.
JSONValue parsed(const std::string& text) {
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? *value : JSONValue();
}

// A missing key records a failure and yields a static default value, so the returned reference
// stays valid.
const JSONValue& at(const JSONValue& value, const std::string& key) {
    static const JSONValue missing;
    const Object* object = value.ifObject();
    EXPECT_TRUE(object && object->count(key)) << key;
    return object && object->count(key) ? object->at(key) : missing;
}

Array numbers(std::initializer_list<double> values) {
    return Array(values.begin(), values.end());
}

// The expected shape of a window without data: null numbers, empty reset text and no rates.
JSONValue emptyWindowObject() {
    return Object{
        {"usage", nullptr}, {"time", nullptr}, {"reset", ""}, {"resetAt", nullptr}, {"rates", Array{}}};
}

// A home folder with the rate-limit file, a data folder, and a collector over both.
class UsageFixture {
  public:
    // collector_ is declared after home_ and data_, so both temporary folders exist when it is
    // constructed; reordering the fields would hand it paths of folders not yet made.
    UsageFixture() : collector_(home_.path(), data_.path()) { fs::create_directories(home_ / ".claude"); }

    const UsageCollector& collector() const { return collector_; }
    fs::path limitsPath() const { return collector_.rateLimitsPath(); }
    fs::path historyPath() const { return collector_.historyPath(); }
    const TempDir& home() const { return home_; }
    const TempDir& data() const { return data_; }

    void limits(const std::string& json) const { writeFile(limitsPath(), json); }
    void fiveHour(double used, double resetsAt) const {
        limits(R"({"five_hour":)" + window(used, resetsAt) + "}");
    }
    JSONValue collect(double now) const { return collector_.collect(now); }
    JSONValue history() const { return parsed(readFile(historyPath())); }

  private:
    TempDir home_;
    TempDir data_;
    UsageCollector collector_;
};

// 48 slots, all empty except the given ones.
JSONValue slots(std::initializer_list<std::pair<int, double>> readings) {
    // Entries left at the default JSONValue stand for empty slots, which the history file writes
    // as null.
    Array used(48);
    for (auto [slot, value] : readings) used[slot] = value;
    return used;
}

TEST(UsageCollector, withoutTheFileNothingIsAvailableAndNoHistoryIsWritten) {
    UsageFixture fixture;
    // Without the file the payload is only available false, and no history file is created.
    EXPECT_EQ(fixture.collect(kNow), JSONValue(Object{{"available", false}}));
    EXPECT_FALSE(fs::exists(fixture.historyPath()));
}

TEST(UsageCollector, fileThatCannotBeUsedLeavesTheHistoryAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    std::string huge = R"({"five_hour":)" + window(10, kNow + 60) + "}";
    // Padding with spaces keeps the JSON valid, so only the size, one byte over 1 MiB, rejects it;
    // the next test reads a file of exactly 1 MiB.
    huge += std::string((1 << 20) + 1 - huge.size(), ' ');
    // Each case must give available false and leave the history untouched: special files must not
    // be read or block, and malformed, non-UTF-8, too deeply nested or non-finite JSON (1e400 does
    // not fit a double) is rejected whole.
    const Case cases[] = {
        {"larger than 1 MiB", [&](const fs::path& path) { writeFile(path, huge); }},
        {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"/dev/zero through a link", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
        {"a folder", [](const fs::path& path) { fs::create_directory(path); }},
        {"not JSON", [](const fs::path& path) { writeFile(path, "five_hour = 1"); }},
        {"empty", [](const fs::path& path) { writeFile(path, ""); }},
        {"an array", [](const fs::path& path) { writeFile(path, "[{\"five_hour\":{}}]"); }},
        {"NaN", [](const fs::path& path) { writeFile(path, R"({"five_hour":{"used_percentage":NaN}})"); }},
        {"1e400", [](const fs::path& path) { writeFile(path, R"({"captured_at":1e400})"); }},
        {"not UTF-8", [](const fs::path& path) { writeFile(path, "{\"five_hour\":{},\"x\":\"\xff\"}"); }},
        {"too deep",
         [](const fs::path& path) { writeFile(path, std::string(600, '[') + std::string(600, ']')); }},
    };
    for (const Case& c : cases) {
        UsageFixture fixture;
        writeFile(fixture.historyPath(), "earlier history");
        c.make(fixture.limitsPath());
        EXPECT_EQ(fixture.collect(kNow), JSONValue(Object{{"available", false}})) << c.name;
        EXPECT_EQ(readFile(fixture.historyPath()), "earlier history") << c.name;
    }
}

TEST(UsageCollector, fileOfExactlyOneMebibyteAndLinksToRegularFilesAreRead) {
    UsageFixture fixture;
    std::string text = R"({"five_hour":)" + window(10, kNow + 60) + "}";
    // Exactly 1 << 20 bytes, reached through a symlink: the size limit is inclusive, and links to
    // regular files are followed for this file.
    text += std::string((1 << 20) - text.size(), '\n');
    writeFile(fixture.home() / "elsewhere.json", text);
    fs::create_symlink(fixture.home() / "elsewhere.json", fixture.limitsPath());
    EXPECT_EQ(at(fixture.collect(kNow), "available"), JSONValue(true));
}

TEST(UsageCollector, emptyObjectGivesEmptyWindowsAndAFreshHistory) {
    UsageFixture fixture;
    fixture.limits("{}");
    // An object without windows leaves available false, yet both empty windows and a null
    // capturedAt are reported and a fresh history is written.
    EXPECT_EQ(fixture.collect(kNow), JSONValue(Object{{"available", false},
                                                      {"current", emptyWindowObject()},
                                                      {"weekly", emptyWindowObject()},
                                                      {"capturedAt", nullptr}}));
    // A fresh window history has start 0 and 48 empty slots; the file is written with mode 0600.
    JSONValue fresh = Object{{"start", 0.0}, {"used", slots({})}};
    EXPECT_EQ(fixture.history(), JSONValue(Object{{"fiveHour", fresh}, {"sevenDay", fresh}}));
    EXPECT_EQ(fileMode(fixture.historyPath()), 0600u);
    // Compact, keys in their order.
    EXPECT_EQ(readFile(fixture.historyPath()).rfind(R"({"fiveHour":{"start":0,"used":[null,)", 0), 0u);
}

TEST(UsageCollector, firstReadingInTheFourthSlot) {
    ScopedTimeZone utc("UTC0");
    UsageFixture fixture;
    // The collector takes the window start as resets_at minus the window length, so the reading
    // falls in slot floor(1225 / 375) = 3 and rates list slots 0 to 3.
    const double start = kNow - 3 * kFiveHourSlot - 100;  // 3.27 slots ago
    fixture.limits(R"({"five_hour":)" + window(12.25, start + kFiveHour) + R"(,"captured_at":1699999990.5})");
    JSONValue current = Object{
        {"usage", 12.3},
        {"time", 6.8},               // 1225 s of 18000
        {"reset", "Resets 2:52am"},  // 2023-11-15 02:52:55 UTC
        {"resetAt", start + kFiveHour},
        {"rates", numbers({0, 0, 0, 0})},
    };
    EXPECT_EQ(fixture.collect(kNow), JSONValue(Object{{"available", true},
                                                      {"current", current},
                                                      {"weekly", emptyWindowObject()},
                                                      {"capturedAt", 1699999990.5}}));
    // The history keeps the raw 12.25 while the payload's usage is rounded to 12.3, and the weekly
    // history stays fresh because only the five-hour window was in the file.
    EXPECT_EQ(at(fixture.history(), "fiveHour"),
              JSONValue(Object{{"start", start}, {"used", slots({{3, 12.25}})}}));
    EXPECT_EQ(at(fixture.history(), "sevenDay"), JSONValue(Object{{"start", 0.0}, {"used", slots({})}}));
}

TEST(UsageCollector, barValuesShowTheUseOfEachSlot) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> readings;  // slot, used percentage; in this order
        Array expected;                                // after the last reading
    };
    // Worked: a slot's rate is the rise since the previous reading times 0.48, capped at 3 and
    // never negative, so 10 to 11 gives 0.48, 10 to 20 (4.8) gives 3 and 15 to 17 gives 0.96. From
    // 10 at slot 2 to 12 at slot 5 the rise lands in slot 5 with 0 between, a later reading in the
    // same slot replaces the earlier one, and 0.048 rounds to 0.05.
    const Case cases[] = {
        {"a rise of one point", {{0, 10}, {1, 11}}, numbers({0, 0.48})},
        {"cut to 3", {{0, 10}, {1, 20}}, numbers({0, 3})},
        {"a fall", {{0, 20}, {1, 15}}, numbers({0, 0})},
        {"a rise after the fall", {{0, 20}, {1, 15}, {2, 17}}, numbers({0, 0, 0.96})},
        {"empty slots between readings", {{2, 10}, {5, 12}}, numbers({0, 0, 0, 0, 0, 0.96})},
        {"the last reading of a slot counts", {{1, 10}, {1, 15}, {2, 16}}, numbers({0, 0, 0.48})},
        {"two decimals", {{0, 0}, {1, 0.1}}, numbers({0, 0.05})},  // 0.048
    };
    for (bool weekly : {false, true}) {
        const double length = weekly ? kWeek : kFiveHour;
        const double slot = length / 48;
        for (const Case& c : cases) {
            UsageFixture fixture;
            const double start = kNow;
            JSONValue payload;
            for (auto [index, used] : c.readings) {
                fixture.limits(std::string(R"({")") + (weekly ? "seven_day" : "five_hour") + R"(":)" +
                               window(used, start + length) + "}");
                // Readings are taken mid-slot so each falls well inside its slot index.
                payload = fixture.collect(start + index * slot + slot / 2);
            }
            EXPECT_EQ(at(at(payload, weekly ? "weekly" : "current"), "rates"), JSONValue(c.expected))
                << c.name << (weekly ? " (weekly)" : "");
        }
    }
}

TEST(UsageCollector, newResetTimeStartsTheSlotsAfresh) {
    UsageFixture fixture;
    fixture.fiveHour(10, kNow + kFiveHour);
    fixture.collect(kNow + 5 * kFiveHourSlot);
    fixture.fiveHour(11, kNow + kFiveHour);
    fixture.collect(kNow + 6 * kFiveHourSlot);
    // The window was renewed: a new start, and only the new reading.
    fixture.fiveHour(2, kNow + 2 * kFiveHour);
    // Slot 1 holds the only reading of the new window, so with nothing earlier to rise from its
    // rate is 0.
    auto payload = fixture.collect(kNow + kFiveHour + 1 * kFiveHourSlot);
    EXPECT_EQ(at(at(payload, "current"), "rates"), JSONValue(numbers({0, 0})));
    EXPECT_EQ(at(fixture.history(), "fiveHour"),
              JSONValue(Object{{"start", kNow + kFiveHour}, {"used", slots({{1, 2}})}}));
}

TEST(UsageCollector, slotAndElapsedTimeStayWithinTheWindow) {
    struct Case {
        const char* name;
        double resetsAt;
        double now;
        int slot;
        double time;
    };
    // Slot and time are clamped to 0..47 and 0..100 %: at the reset time now lands in slot 47, not
    // 48, a reset more than a window ahead puts now before the start, and a past reset puts it
    // past the end. Worked: 47 * 375 - 0.001 = 17624.999 s is in slot 46, and 17624.999 / 18000 is
    // 97.9 %.
    const Case cases[] = {
        {"window start", kNow + kFiveHour, kNow, 0, 0},
        {"reset time", kNow + kFiveHour, kNow + kFiveHour, 47, 100},
        {"reset more than a window ahead", kNow + 3 * kFiveHour, kNow, 0, 0},
        {"reset in the past", kNow - 10, kNow, 47, 100},
        {"just before the last slot", kNow + kFiveHour, kNow + 47 * kFiveHourSlot - 0.001, 46, 97.9},
    };
    for (const Case& c : cases) {
        UsageFixture fixture;
        fixture.fiveHour(7, c.resetsAt);
        auto current = at(fixture.collect(c.now), "current");
        EXPECT_EQ(at(current, "time"), JSONValue(c.time)) << c.name;
        // Rates hold one entry per slot up to and including the current one.
        EXPECT_EQ(at(current, "rates"), JSONValue(Array(c.slot + 1, 0.0))) << c.name;
        EXPECT_EQ(at(at(fixture.history(), "fiveHour"), "used"), slots({{c.slot, 7}})) << c.name;
    }
}

TEST(UsageCollector, resetTextsFollowTheTimeZone) {
    struct Case {
        const char* zone;
        double resetsAt;
        const char* fiveHour;
        const char* weekly;
    };
    // The five-hour text is "Resets" plus a 12-hour time and the weekly text adds the weekday; the
    // zones are POSIX TZ strings with daylight-saving rules, so both offsets of a zone are
    // covered.
    const Case cases[] = {
        {"UTC0", 1705331100, "Resets 3:05pm", "Mon, 3:05pm"},         // Monday 2024-01-15 15:05 UTC
        {"UTC0", 1705331100 + 59.9, "Resets 3:05pm", "Mon, 3:05pm"},  // seconds are cut, not rounded
        {"UTC0", 1705276800, "Resets 12:00am", "Mon, 12:00am"},       // midnight
        {"UTC0", 1705320000, "Resets 12:00pm", "Mon, 12:00pm"},       // noon
        {"UTC0", 1705280820, "Resets 1:07am", "Mon, 1:07am"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1705327500, "Resets 3:05pm", "Mon, 3:05pm"},    // January: UTC+1
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1721048700, "Resets 3:05pm", "Mon, 3:05pm"},    // July: UTC+2
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1720996200, "Resets 12:30am", "Mon, 12:30am"},  // Sunday 22:30 UTC
        {"EST5EDT,M3.2.0,M11.1.0", 1705349100, "Resets 3:05pm", "Mon, 3:05pm"},
        {"EST5EDT,M3.2.0,M11.1.0", 1721070300, "Resets 3:05pm", "Mon, 3:05pm"},
        {"EST5EDT,M3.2.0,M11.1.0", 1705331100, "Resets 10:05am", "Mon, 10:05am"},
    };
    for (const Case& c : cases) {
        // Only the environment changes here, so each expectation depends on resetText following
        // the new TZ.
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(UsageCollector::resetText(false, c.resetsAt), c.fiveHour) << c.zone << " " << c.resetsAt;
        EXPECT_EQ(UsageCollector::resetText(true, c.resetsAt), c.weekly) << c.zone << " " << c.resetsAt;
    }
}

TEST(UsageCollector, historyOfTheWrongLengthIsReplaced) {
    UsageFixture fixture;
    const double start = kNow;
    // The five-hour start matches the window, so only its two-element used array makes the
    // collector replace it with 48 slots holding the new reading.
    writeFile(fixture.historyPath(), R"({"fiveHour":{"start":)" + number(start) +
                                         R"(,"used":[1,2]},"sevenDay":{"start":5,"used":[]}})");
    fixture.fiveHour(3, start + kFiveHour);
    fixture.collect(start + 2 * kFiveHourSlot);
    // The weekly window had no reading, so its history stays as it was.
    EXPECT_EQ(fixture.history(),
              JSONValue(Object{{"fiveHour", Object{{"start", start}, {"used", slots({{2, 3}})}}},
                               {"sevenDay", Object{{"start", 5.0}, {"used", Array{}}}}}));
}

TEST(UsageCollector, historyThatCannotBeReadStartsFresh) {
    // Empty text, a non-object, a non-number slot, or a missing sevenDay make the whole file
    // unreadable, so both windows restart; a wrong length alone, as in the test above, replaces
    // only the window that gets a reading.
    for (const char* text :
         {"", "[]", R"({"fiveHour":{"start":1,"used":[true]},"sevenDay":{"start":1,"used":[]}})",
          R"({"fiveHour":{"start":1,"used":[]}})"}) {
        UsageFixture fixture;
        writeFile(fixture.historyPath(), text);
        fixture.fiveHour(3, kNow + kFiveHour);
        fixture.collect(kNow);
        EXPECT_EQ(at(fixture.history(), "sevenDay"), JSONValue(Object{{"start", 0.0}, {"used", slots({})}}))
            << text;
        EXPECT_EQ(at(at(fixture.history(), "fiveHour"), "used"), slots({{0, 3}})) << text;
    }
}

TEST(UsageCollector, historySurvivesARestart) {
    TempDir home, data;
    fs::create_directories(home / ".claude");
    // The path is written out here, so the test also pins where the collector looks for the file.
    writeFile(home / ".claude" / "quorl-rate-limits.json",
              R"({"seven_day":)" + window(10, kNow + kWeek) + "}");
    // Two separate collectors on the same folders: the second can compute 0.48 for the rise from
    // 10 to 11 only if the first saved its slot-0 reading.
    UsageCollector(home.path(), data.path()).collect(kNow);
    writeFile(home / ".claude" / "quorl-rate-limits.json",
              R"({"seven_day":)" + window(11, kNow + kWeek) + "}");
    auto payload = UsageCollector(home.path(), data.path()).collect(kNow + kWeekSlot);
    EXPECT_EQ(at(at(payload, "weekly"), "rates"), JSONValue(numbers({0, 0.48})));
}

TEST(UsageCollector, historyLinkIsReplacedNotFollowed) {
    UsageFixture fixture;
    writeFile(fixture.data() / "elsewhere", "not ours");
    // The history path is a link to another file: saving must leave the target alone and put a
    // regular file where the link was.
    fs::create_symlink(fixture.data() / "elsewhere", fixture.historyPath());
    fixture.fiveHour(3, kNow + kFiveHour);
    fixture.collect(kNow);
    EXPECT_EQ(readFile(fixture.data() / "elsewhere"), "not ours");
    EXPECT_FALSE(fs::is_symlink(fixture.historyPath()));
    EXPECT_EQ(at(at(fixture.history(), "fiveHour"), "used"), slots({{0, 3}}));
}

TEST(UsageCollector, missingDataFolderIsCreatedPrivate) {
    TempDir home, parent;
    fs::create_directories(home / ".claude");
    writeFile(home / ".claude" / "quorl-rate-limits.json", "{}");
    // The data folder is two levels below an existing one; collect() must create it with mode 0700
    // and the history with 0600.
    UsageCollector collector(home.path(), parent / "share" / "Quorl");
    collector.collect(kNow);
    EXPECT_EQ(fileMode(parent / "share" / "Quorl"), 0700u);
    EXPECT_EQ(fileMode(collector.historyPath()), 0600u);
}

TEST(UsageCollector, valuesOfOtherTypes) {
    struct Case {
        const char* name;
        std::string limits;
        JSONValue expected;  // the payload's member `key`
        const char* key;
    };
    const std::string reset = number(kNow + kFiveHour);
    // True reads as 1; a text reset time leaves time, reset and resetAt empty and no rates;
    // without used_percentage the rates stay empty though time and reset show; windows that are
    // not objects count as absent; captured_at false becomes 0 and text becomes null; a weekly
    // window alone makes the payload available.
    const Case cases[] = {
        {"true counts as 1", R"({"five_hour":{"used_percentage":true,"resets_at":)" + reset + "}}",
         Object{{"usage", 1.0},
                {"time", 0.0},
                {"reset", UsageCollector::resetText(false, kNow + kFiveHour)},
                {"resetAt", kNow + kFiveHour},
                {"rates", numbers({0})}},
         "current"},
        {"a reset time that is text", R"({"five_hour":{"used_percentage":5,"resets_at":"soon"}})",
         Object{{"usage", 5.0}, {"time", nullptr}, {"reset", ""}, {"resetAt", nullptr}, {"rates", Array{}}},
         "current"},
        {"no used percentage", R"({"five_hour":{"resets_at":)" + reset + "}}",
         Object{{"usage", nullptr},
                {"time", 0.0},
                {"reset", UsageCollector::resetText(false, kNow + kFiveHour)},
                {"resetAt", kNow + kFiveHour},
                {"rates", Array{}}},
         "current"},
        {"a window that is not an object", R"({"five_hour":[1,2],"seven_day":null})", false, "available"},
        {"captured_at false", R"({"captured_at":false})", 0.0, "capturedAt"},
        {"captured_at text", R"({"captured_at":"now"})", nullptr, "capturedAt"},
        {"only the weekly window", R"({"seven_day":{}})", true, "available"},
    };
    for (const Case& c : cases) {
        UsageFixture fixture;
        fixture.limits(c.limits);
        EXPECT_EQ(at(fixture.collect(kNow), c.key), c.expected) << c.name;
    }
}

// Whatever the numbers, the payload and the history stay finite JSON and slots stay in range.
TEST(UsageCollector, absurdNumbersAreClamped) {
    ScopedTimeZone utc("UTC0");
    struct Case {
        double used;
        double resetsAt;
        int slot;
        double time;
        const char* reset;
    };
    // Huge reset times put now before the window start (slot 0, time 0) and very negative ones
    // past its end (slot 47, 100 %); reset texts are clamped to the formatter's year range, and
    // used values pass through unrounded in both payload and history.
    const Case cases[] = {
        {1e300, 1e300, 0, 0, "Resets 11:59pm"},  // clamped to the last second of the year 9999
        {-1e300, -1e300, 47, 100, "Resets 12:00am"},
        {1.7976931348623157e308, 1.7976931348623157e308, 0, 0, "Resets 11:59pm"},
        {-1.7976931348623157e308, -1.7976931348623157e308, 47, 100, "Resets 12:00am"},
        {50, kNow + 1e18, 0, 0, "Resets 11:59pm"},
        {50, kNow - 1e18, 47, 100, "Resets 12:00am"},
    };
    for (const Case& c : cases) {
        UsageFixture fixture;
        fixture.limits(R"({"five_hour":)" + window(c.used, c.resetsAt) + R"(,"captured_at":1e308})");
        JSONValue payload = fixture.collect(kNow);
        // Encoding must succeed even for payloads built from these extremes, including captured_at
        // 1e308.
        ASSERT_TRUE(payload.encoded().ok()) << c.resetsAt;
        const JSONValue& current = at(payload, "current");
        EXPECT_EQ(at(current, "usage"), JSONValue(c.used));
        EXPECT_EQ(at(current, "time"), JSONValue(c.time));
        EXPECT_EQ(at(current, "reset"), JSONValue(c.reset));
        EXPECT_EQ(at(current, "rates"), JSONValue(Array(c.slot + 1, 0.0)));
        EXPECT_EQ(at(at(fixture.history(), "fiveHour"), "used"), slots({{c.slot, c.used}}));
    }
    EXPECT_EQ(UsageCollector::resetText(true, -1e300), "Mon, 12:00am");  // 1 January of the year 1
}

TEST(UsageCollector, widgetNamesMatchExactly) {
    // Names match case-sensitively and whole: the bare name or with " usage", but no trailing
    // space, prefix or empty string.
    for (auto [name, matches] :
         std::initializer_list<std::pair<const char*, bool>>{{"Claude Code", true},
                                                             {"Claude Code usage", true},
                                                             {"claude code", false},
                                                             {"Claude Code ", false},
                                                             {"Claude", false},
                                                             {"", false}}) {
        EXPECT_EQ(UsageCollector::isWidgetName(name), matches) << name;
    }
}

}  // namespace
