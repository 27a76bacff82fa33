// The cost of the application's periodic collectors on this machine: one statistics pass (the real
// /proc and /sys, with and without the graphics sample of the "System" widget), one usage pass (a
// rate-limit file and the history file in BENCH_SCRATCH), and an assistant status check on a large
// ~/.claude.json, first and unchanged (the refresh loop's case). Prints CPU time and heap allocations per
// pass, then what the two feeds cost an idle application: a statistics pass every second and a usage pass
// every minute, as a share of one core.
//   BENCH_SCRATCH=DIR feeds-bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>

#include "Quorl/Assistants/ClaudeCodeConfig.h"
#include "Quorl/Feeds/SystemStatsCollector.h"
#include "Quorl/Feeds/UsageCollector.h"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using namespace quorl::app;
namespace fs = std::filesystem;

const char* kStatistics = "statistics pass: cpu + memory";
const char* kStatisticsWithGraphics = "statistics pass: cpu + memory + combo";
const char* kUsage = "usage pass: collect";
const char* kClaudeFirstStatus = "Claude Code status, 4 MiB file, parsed";
const char* kClaudeStatus = "Claude Code status, 4 MiB file, unchanged";

fs::path scratch() {
    const char* folder = std::getenv("BENCH_SCRATCH");
    if (!folder) {
        std::fputs("feeds-bench: set BENCH_SCRATCH to an empty folder\n", stderr);
        std::exit(2);
    }
    return folder;
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs `pass` per iteration and reports the heap allocations it makes.
template <class Pass>
void measure(benchmark::State& state, Pass pass) {
    pass();  // warm: the first processor sample and the history file differ from the steady state
    std::size_t before = allocations.load();
    for (auto _ : state) pass();
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                  benchmark::Counter::kAvgIterations);
}

void statistics(benchmark::State& state, bool withGraphics) {
    SystemStatsCollector collector;
    measure(state, [&] {
        benchmark::DoNotOptimize(collector.cpu());
        benchmark::DoNotOptimize(collector.memory());
        if (withGraphics) benchmark::DoNotOptimize(collector.combo());
    });
}

void usage(benchmark::State& state) {
    fs::path home = scratch() / "usage-home";
    write(home / ".claude" / "quorl-rate-limits.json",
          R"({"five_hour":{"used_percentage":42.5,"resets_at":1700010000},)"
          R"("seven_day":{"used_percentage":12.25,"resets_at":1700500000},"captured_at":1699999990.5})");
    UsageCollector collector(home, scratch() / "usage-data");
    double now = 1700000000;
    measure(state, [&] { benchmark::DoNotOptimize(collector.collect(now += 1)); });
}

// Claude Code keeps its projects' state in the same file, so it grows large.
void claudeStatus(benchmark::State& state, bool unchanged) {
    fs::path home = scratch() / "claude-home";
    std::string text = R"({"numStartups": 412, "projects": {)";
    for (int project = 0; text.size() < (4u << 20); ++project) {
        text +=
            (project ? ",\n" : "") + std::string(R"("/home/user/src/project-)") + std::to_string(project) +
            R"(": {"allowedTools": [], "history": [{"display": "fix the failing test in the parser", )"
            R"("pastedContents": {}}], "lastCost": 0.4213, "lastDuration": 183422, "hasTrustDialogAccepted": true})";
    }
    text += R"(}, "mcpServers": {"quorl": {"type": "stdio", "command": "/usr/bin/quorl-mcp", "args": [], )"
            R"("env": {"QUORL_URL": "http://127.0.0.1:8444", "QUORL_TOKEN": "token"}}}})";
    text.replace(text.find("/usr/bin/quorl-mcp"), 18, (home / "bin" / "quorl-mcp").string());
    write(home / ".claude.json", text);
    write(home / "bin" / "quorl-mcp", "");  // without it the check ends before reading the file
    MCPServerEntry entry{home / "bin" / "quorl-mcp", "http://127.0.0.1:8444", "token"};
    ClaudeCodeConfig config(home);
    measure(state, [&] {
        if (unchanged) {
            benchmark::DoNotOptimize(config.status(entry));
        } else {
            benchmark::DoNotOptimize(ClaudeCodeConfig(home).status(entry));
        }
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Keeps each benchmark's CPU time per iteration, in microseconds, for the summary.
class Reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            cpuMicroseconds[run.benchmark_name()] =
                run.GetAdjustedCPUTime() * 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpuMicroseconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark(kStatistics, statistics, false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kStatisticsWithGraphics, statistics, true)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kUsage, usage)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kClaudeFirstStatus, claudeStatus, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(kClaudeStatus, claudeStatus, true)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& times = reporter.cpuMicroseconds;
    if (times.count(kStatisticsWithGraphics) && times.count(kUsage)) {
        double perSecond = times[kStatisticsWithGraphics] + times[kUsage] / 60;
        std::printf(
            "\nIdle cost of the two feeds (a statistics pass with graphics each second, a usage pass each\n"
            "minute): %.1f us of CPU per second = %.4f %% of one core (goal: the three feeds below 0.5 %%)\n",
            perSecond, perSecond / 1e6 * 100);
    }
    if (!fs::exists("/sys/class/drm"))
        std::printf("(no /sys/class/drm here: the graphics sample finds no card)\n");
    return 0;
}
