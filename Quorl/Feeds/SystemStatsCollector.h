// Processor, memory and graphics load of this machine as the statistics widgets' live data, with the
// last 30 processor and memory percentages. Reads <proc>/stat, <proc>/meminfo and
// <sys>/class/drm/card*/device/gpu_busy_percent; the roots are constructor arguments so tests can use
// fixture trees. Not thread-safe: one owner calls it (the statistics loop, once a second).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "QuorlKit/Json/JSONValue.h"

namespace quorl::app {

class SystemStatsCollector {
  public:
    static constexpr std::size_t historyLen = 30;

    struct CoreTicks {
        double used = 0;   // busy ticks
        double total = 0;  // busy and idle ticks
    };
    struct CpuSample {
        std::vector<double> cores;  // one percentage per processor, in the kernel's order
        double overall = 0;
    };
    struct MemorySample {
        double percent = 0;
        double usedBytes = 0;
        double physicalBytes = 0;
    };

    explicit SystemStatsCollector(std::filesystem::path procRoot = "/proc",
                                  std::filesystem::path sysRoot = "/sys");

    // {"available", "percent", "cores", "history"}. Takes a processor sample; the first one after
    // construction, and the first after the processor count changed, reports zeros.
    kit::JSONValue cpu();
    // {"available", "percent", "usedGB", "totalGB", "history"}. Takes a memory sample.
    kit::JSONValue memory();
    // {"available": true, "cpu", "mem", "gpu" (number or null)}: the last cpu() and memory() values
    // with a fresh graphics sample.
    kit::JSONValue combo() const;

    // The samplers behind the payloads, unrounded. sampleCPU replaces the previous tick counts.
    CpuSample sampleCPU();
    MemorySample sampleMemory() const;
    // The highest load any graphics card reports, 0 to 100; nullopt when none reports one.
    std::optional<double> gpuUtilization() const;

  private:
    static void appendHistory(std::vector<double>& history, double value);

    std::filesystem::path procRoot_;
    std::filesystem::path sysRoot_;
    std::vector<CoreTicks> prevCore_;
    std::vector<double> cpuHistory_;
    std::vector<double> memHistory_;
    double lastCPU_ = 0;
    double lastMem_ = 0;
};

}  // namespace quorl::app
