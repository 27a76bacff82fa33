/*
 * Tests SystemStatsCollector against a fake /proc and /sys tree that Machine builds in a temporary
 * folder, so each test writes kernel-style text files and then checks the collector's JSON
 * payloads. cpu() compares per-processor tick counters with those of the previous call, so most
 * tests call it once for a baseline before writing the sample they check. memory() works from
 * MemTotal and MemAvailable, and the gpu figure comes from the drm cards' gpu_busy_percent files.
 * combo() is expected to repeat the latest cpu and memory samples instead of rereading. The last
 * tests read the real machine and check the shared rounding helpers.
 */
#include "Quorl/Feeds/SystemStatsCollector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Quorl/Feeds/Rounding.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using namespace quorl::app;
using quorl::kit::JSONValue;
using quorl::test::TempDir;
using quorl::test::writeFile;
namespace fs = std::filesystem;

namespace {

using Array = JSONValue::Array;
using Object = JSONValue::Object;

// A /proc and /sys tree in a temporary folder.
class Machine {
  public:
    // Both folders exist from the start so a collector can be built before any file is written;
    // tests that write nothing then exercise the missing-file paths.
    Machine() {
        fs::create_directories(root_ / "proc");
        fs::create_directories(root_ / "sys");
    }

    fs::path proc() const { return root_ / "proc"; }
    fs::path sys() const { return root_ / "sys"; }

    // One "cpuN user nice system idle iowait irq softirq steal guest guest_nice" line per processor,
    // after the summary line the collector skips.
    void stat(const std::vector<std::string>& cores) const {
        std::string text = "cpu  999 999 999 999 999 0 0 0 0 0\n";
        for (std::size_t i = 0; i < cores.size(); ++i)
            text += "cpu" + std::to_string(i) + " " + cores[i] + "\n";
        // The trailing intr, ctxt, btime and processes lines check that non-processor lines are
        // not counted as cores; each test expects exactly as many cores as it wrote.
        text += "intr 12345 0 0\nctxt 999\nbtime 1700000000\nprocesses 10\n";
        writeFile(proc() / "stat", text);
    }
    // Processor i has `busy` user ticks and `idle` idle ticks.
    void simpleStat(const std::vector<std::pair<int, int>>& cores) const {
        std::vector<std::string> lines;
        for (auto [busy, idle] : cores)
            lines.push_back(std::to_string(busy) + " 0 0 " + std::to_string(idle));
        stat(lines);
    }
    void meminfo(const std::string& text) const { writeFile(proc() / "meminfo", text); }
    void gpu(const std::string& card, const std::string& text) const {
        fs::create_directories(sys() / "class" / "drm" / card / "device");
        writeFile(sys() / "class" / "drm" / card / "device" / "gpu_busy_percent", text);
    }

  private:
    TempDir root_;
};

// On a non-object it records a failure and returns a static empty object, so the caller still gets
// a reference and the test fails without dereferencing a null pointer.
const Object& object(const JSONValue& value) {
    static const Object empty;
    EXPECT_NE(value.ifObject(), nullptr);
    return value.ifObject() ? *value.ifObject() : empty;
}

// Builds an Array of doubles, so expected values compare as JSON numbers.
Array numbers(std::initializer_list<double> values) {
    return Array(values.begin(), values.end());
}

TEST(SystemStatsCollector, firstProcessorSampleReportsZeros) {
    Machine machine;
    // Eight processors with identical counters; with no earlier sample there is nothing to
    // subtract, so every load is 0 and the history starts with a single 0.
    machine.simpleStat(std::vector<std::pair<int, int>>(8, {100, 900}));
    SystemStatsCollector collector(machine.proc(), machine.sys());
    EXPECT_EQ(
        collector.cpu(),
        JSONValue(Object{
            {"available", true}, {"percent", 0.0}, {"cores", Array(8, 0.0)}, {"history", numbers({0})}}));
}

TEST(SystemStatsCollector, loadComesFromTickDifferences) {
    Machine machine;
    SystemStatsCollector collector(machine.proc(), machine.sys());
    machine.stat({
        "100 0 100 800 0 0 0 0 0 0",
        "10 0 10 80 0 0 0 0 0 0",
        "500 0 0 500 0 0 0 0 0 0",
        "0 0 0 0 0 0 0 0 0 0",
        "0 0 0 100",  // an older kernel's four columns
        "0 0 0 2000 0 0 0 0 0 0",
    });
    // This call only stores the baseline; its result is not checked.
    collector.cpu();
    machine.stat({
        // busy = user + nice + system + irq + softirq + steal: +50 of +100; guest (50) is already in user
        "130 5 110 840 10 2 3 0 50 0",
        "10 0 10 80 0 0 0 0 0 0",   // no ticks at all since: 0
        "400 0 0 700 0 0 0 0 0 0",  // busy fell (a counter wrapped): 0, and nothing added to the busy sum
        "3 0 0 1 0 0 0 0 0 0",      // 75
        "10 0 0 95",                // idle fell: 200 % made 100
        "1 0 0 3999 0 0 0 0 0 0",   // 0.05 rounds half away from zero to 0.1
    });
    // Worked for the first core: deltas user 30, nice 5, system 10, irq 2 and softirq 3 make the
    // 50 busy ticks, idle 40 and iowait 10 complete the 100, and guest 50 is left out because user
    // already holds it.
    auto payload = object(collector.cpu());
    // Sums: busy 50 + 0 + 0 + 3 + 10 + 1 = 64, total 100 + 0 + 100 + 4 + 5 + 2000 = 2209: 2.897 %.
    EXPECT_EQ(payload.at("cores"), JSONValue(numbers({50, 0, 0, 75, 100, 0.1})));
    // The overall figure is busy ticks over total ticks summed across cores, not the mean of the
    // per-core figures, which would be about 37.5; it is then rounded to one decimal.
    EXPECT_EQ(payload.at("percent"), JSONValue(2.9));
    // Each cpu() call appends its overall figure, oldest first: the baseline call's 0, then 2.9.
    EXPECT_EQ(payload.at("history"), JSONValue(numbers({0, 2.9})));
    EXPECT_EQ(payload.at("available"), JSONValue(true));
}

TEST(SystemStatsCollector, processorCountChangeGivesZerosOnce) {
    Machine machine;
    SystemStatsCollector collector(machine.proc(), machine.sys());
    // Baseline of two processors with no ticks.
    machine.simpleStat({{0, 0}, {0, 0}});
    collector.cpu();
    machine.simpleStat({{50, 50}, {50, 50}, {0, 0}});
    // Three processors against a two-processor baseline: all three are expected as zeros rather
    // than the first two being compared.
    EXPECT_EQ(object(collector.cpu()).at("cores"), JSONValue(numbers({0, 0, 0})));
    // sampleCPU() rereads the file and keeps it as the new baseline, so from here on comparisons
    // use the three-processor sample.
    EXPECT_EQ(collector.sampleCPU().overall, 0);  // the same file again: no ticks since
    machine.simpleStat({{60, 50}, {50, 60}, {10, 10}});
    auto sample = collector.sampleCPU();
    EXPECT_EQ(sample.cores, (std::vector<double>{100, 0, 50}));
    // Worked: core 0 gains 10 busy and 0 idle, core 1 gains 0 busy and 10 idle, core 2 gains 10
    // and 10; that is 20 busy ticks of 40, so 50.
    EXPECT_DOUBLE_EQ(sample.overall, 20.0 / 40.0 * 100);
}

TEST(SystemStatsCollector, unreadableProcessorFileReportsNothingAndKeepsThePreviousSample) {
    // The broken inputs are an empty file, too few columns, a non-number, only the summary line,
    // and (nullptr) no file at all.
    for (const char* broken :
         std::initializer_list<const char*>{"", "cpu0 1 2 3\n", "cpu0 1 2 x 4\n", "cpu 1 2 3 4\n", nullptr}) {
        Machine machine;
        SystemStatsCollector collector(machine.proc(), machine.sys());
        machine.simpleStat({{100, 100}});
        collector.cpu();
        if (broken) {
            writeFile(machine.proc() / "stat", broken);
        } else {
            fs::remove(machine.proc() / "stat");
        }
        // A failed read is expected as unavailable with percent 0 and no cores, yet a 0 is still
        // appended to the history.
        EXPECT_EQ(
            collector.cpu(),
            JSONValue(Object{
                {"available", false}, {"percent", 0.0}, {"cores", Array{}}, {"history", numbers({0, 0})}}))
            << (broken ? broken : "missing");
        // Worked: the stored baseline is 100 busy and 100 idle, so 130 and 170 give 30 busy of 100
        // ticks; the result 30 shows that the failed read left the baseline alone.
        machine.simpleStat({{130, 170}});  // measured against the sample before the failure
        EXPECT_EQ(object(collector.cpu()).at("cores"), JSONValue(numbers({30})));
    }
}

TEST(SystemStatsCollector, historiesKeepTheNewestThirty) {
    Machine machine;
    machine.meminfo("MemTotal: 1000 kB\nMemAvailable: 1000 kB\n");
    SystemStatsCollector collector(machine.proc(), machine.sys());
    int busy = 0, idle = 0;
    JSONValue cpu, memory;
    // Call k adds k busy and 100 - k idle ticks, so its delta is exactly k of 100, and memory in
    // use is k * 10 kB of 1000, also k percent; the 0 from call 0 must drop out once thirty newer
    // values exist.
    for (int call = 0; call <= 30; ++call) {  // 31 calls; call k > 0 measures k %
        busy += call;
        idle += 100 - call;
        machine.simpleStat({{busy, idle}});
        machine.meminfo("MemTotal: 1000 kB\nMemAvailable: " + std::to_string(1000 - call * 10) + " kB\n");
        cpu = collector.cpu();
        memory = collector.memory();
    }
    Array expected;
    // The values 1 to 30 only: the entry from call 0 was dropped when the 31st arrived.
    for (int k = 1; k <= 30; ++k) expected.emplace_back(static_cast<double>(k));
    EXPECT_EQ(object(cpu).at("history"), JSONValue(expected));
    EXPECT_EQ(object(memory).at("history"), JSONValue(expected));
}

TEST(SystemStatsCollector, memoryIsTotalLessAvailable) {
    struct Case {
        const char* name;
        std::optional<std::string> meminfo;  // nullopt: no file
        Object expected;                     // without "history"
    };
    // Worked: 16777216 kB is 16 GiB and 10485760 kB is 10 GiB available, so 6 used and 37.5 %,
    // with MemFree ignored; in the rounding case 3000000 kB / 1048576 = 2.86 shows as 2.9 and
    // 2000000 kB as 1.9. A missing MemAvailable reads as nothing used, more available than total
    // is held at 0, and without an exact MemTotal key the memory is unavailable.
    const Case cases[] = {
        {"sixteen GiB, six in use",
         "MemTotal:       16777216 kB\nMemFree:          123456 kB\nMemAvailable:   10485760 kB\n",
         {{"available", true}, {"percent", 37.5}, {"usedGB", 6.0}, {"totalGB", 16.0}}},
        {"rounding",
         "MemTotal: 3000000 kB\nMemAvailable: 1000000 kB\n",
         {{"available", true}, {"percent", 66.7}, {"usedGB", 1.9}, {"totalGB", 2.9}}},
        {"no MemAvailable",
         "MemTotal: 16777216 kB\nMemFree: 1 kB\n",
         {{"available", true}, {"percent", 0.0}, {"usedGB", 0.0}, {"totalGB", 16.0}}},
        {"more available than total",
         "MemTotal: 1048576 kB\nMemAvailable: 2097152 kB\n",
         {{"available", true}, {"percent", 0.0}, {"usedGB", 0.0}, {"totalGB", 1.0}}},
        {"no MemTotal",
         "MemAvailable: 1048576 kB\n",
         {{"available", false}, {"percent", 0.0}, {"usedGB", 0.0}, {"totalGB", 0.0}}},
        {"a prefix of the key is not the key",
         "MemTotalX: 1048576 kB\nMemAvailable: 0 kB\n",
         {{"available", false}, {"percent", 0.0}, {"usedGB", 0.0}, {"totalGB", 0.0}}},
        {"no file",
         std::nullopt,
         {{"available", false}, {"percent", 0.0}, {"usedGB", 0.0}, {"totalGB", 0.0}}},
    };
    for (const Case& c : cases) {
        Machine machine;
        if (c.meminfo) machine.meminfo(*c.meminfo);
        SystemStatsCollector collector(machine.proc(), machine.sys());
        Object expected = c.expected;
        // A fresh collector's history holds just this one reading, so it repeats the case's
        // percent.
        expected["history"] = Array{expected["percent"]};
        EXPECT_EQ(collector.memory(), JSONValue(expected)) << c.name;
    }
}

TEST(SystemStatsCollector, graphicsLoadIsTheHighestCardClamped) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // card, gpu_busy_percent
        JSONValue expected;
    };
    // Values are read as numbers, rounded to one decimal and clamped to 0..100, and the highest
    // card wins; null means no card gave a usable value. Only cardN folders count, so connector
    // folders and render nodes are skipped, as are nan, inf, two numbers and text.
    const Case cases[] = {
        {"no cards", {}, nullptr},
        {"highest of two", {{"card0", "12.5\n"}, {"card1", "40\n"}}, 40.0},
        {"rounded", {{"card0", "7.25"}}, 7.3},
        {"above 100", {{"card1", "130\n"}}, 100.0},
        {"below 0", {{"card0", "-5\n"}}, 0.0},
        {"connectors and junk ignored",
         {{"card0-DP-1", "90\n"},
          {"renderD128", "80\n"},
          {"card0", "nan\n"},
          {"card1", "5 6\n"},
          {"card2", "x"}},
         nullptr},
        {"one good card among junk", {{"card0", "inf"}, {"card1", "3\n"}}, 3.0},
    };
    for (const Case& c : cases) {
        Machine machine;
        for (const auto& [card, text] : c.files) machine.gpu(card, text);
        // card9 has a device folder but no busy file, so a missing file must be skipped instead of
        // ending the scan.
        fs::create_directories(machine.sys() / "class" / "drm" / "card9" / "device");  // reports nothing
        SystemStatsCollector collector(machine.proc(), machine.sys());
        EXPECT_EQ(object(collector.combo()).at("gpu"), c.expected) << c.name;
    }
}

TEST(SystemStatsCollector, graphicsFileThatIsNotRegularIsSkipped) {
    Machine machine;
    machine.gpu("card1", "20\n");
    fs::create_directories(machine.sys() / "class" / "drm" / "card0" / "device");
    // Opening a FIFO for reading blocks until a writer appears; the expected 20 from card1 shows
    // card0 was skipped for not being a regular file.
    ASSERT_EQ(::mkfifo((machine.sys() / "class/drm/card0/device/gpu_busy_percent").c_str(), 0600), 0);
    SystemStatsCollector collector(machine.proc(), machine.sys());
    EXPECT_EQ(collector.gpuUtilization(), 20.0);  // and did not block on the FIFO
}

TEST(SystemStatsCollector, comboReportsTheSamplesOfTheSamePass) {
    Machine machine;
    SystemStatsCollector collector(machine.proc(), machine.sys());
    // With no files at all, combo() is still "available" with 0 for cpu and mem, and gpu is null
    // because no card exists.
    EXPECT_EQ(collector.combo(),
              JSONValue(Object{{"available", true}, {"cpu", 0.0}, {"mem", 0.0}, {"gpu", nullptr}}));

    machine.simpleStat({{0, 0}});
    collector.cpu();
    machine.simpleStat({{25, 75}});
    machine.meminfo("MemTotal: 1000 kB\nMemAvailable: 400 kB\n");
    machine.gpu("card0", "12\n");
    // This cpu() measures 25 busy of 100 ticks against the baseline, and memory() sees 600 of 1000
    // kB used, 60 %.
    collector.cpu();
    collector.memory();
    // Later changes reach only the next pass.
    machine.simpleStat({{100, 75}});
    machine.meminfo("MemTotal: 1000 kB\nMemAvailable: 0 kB\n");
    // The rewritten files would give 100 % for both, so the expected 25 and 60 show combo()
    // reports the last cpu() and memory() samples; gpu 12 comes from the card file.
    EXPECT_EQ(collector.combo(),
              JSONValue(Object{{"available", true}, {"cpu", 25.0}, {"mem", 60.0}, {"gpu", 12.0}}));
}

// The real kernel files of this machine.
TEST(SystemStatsCollector, readsThisMachine) {
    // Built without paths, it reads this machine's files; the first cpu() is only a baseline so
    // the second has ticks to compare.
    SystemStatsCollector collector;
    collector.cpu();
    auto cpu = object(collector.cpu());
    EXPECT_EQ(cpu.at("available"), JSONValue(true));
    ASSERT_NE(cpu.at("cores").ifArray(), nullptr);
    EXPECT_FALSE(cpu.at("cores").ifArray()->empty());
    auto memory = object(collector.memory());
    EXPECT_EQ(memory.at("available"), JSONValue(true));
    EXPECT_GT(*memory.at("totalGB").ifNumber(), 0);
    EXPECT_GT(*memory.at("percent").ifNumber(), 0);
    // Only checks that the combined payload encodes; gpu may be null on machines without such card
    // files.
    EXPECT_TRUE(collector.combo().encoded().ok());
}

TEST(Rounding, halvesAwayFromZero) {
    // Halves round away from zero (0.25 to 0.3, -0.25 to -0.3), and values too large to carry a
    // decimal must come back unchanged.
    const std::pair<double, double> oneDecimal[] = {
        {0.25, 0.3}, {-0.25, -0.3},  {7.25, 7.3},    {12.25, 12.3},        {0.04, 0.0},
        {2.5, 2.5},  {99.95, 100.0}, {1e300, 1e300}, {-1.7e308, -1.7e308},  // no room for decimals; never
                                                                            // infinity
    };
    for (auto [value, expected] : oneDecimal) EXPECT_EQ(roundedToOneDecimal(value), expected) << value;
    // 0.125 is exactly representable, so it is a true half and rounds up to 0.13.
    EXPECT_EQ(roundedToTwoDecimals(0.125), 0.13);
    EXPECT_EQ(roundedToTwoDecimals(4.8), 4.8);
    EXPECT_EQ(roundedToTwoDecimals(1.7e308), 1.7e308);
}

}  // namespace
