// The controller's live-data sources on this machine: the system statistics and usage collectors behind
// the feeds' interfaces. Two thin adapters, kept together. Main thread only, like the collectors.
#pragma once

#include <filesystem>

#include "Quorl/Controller/FeedSources.h"
#include "Quorl/Feeds/SystemStatsCollector.h"
#include "Quorl/Feeds/UsageCollector.h"

namespace quorl::app {

// /proc and /sys of this machine.
class CollectorStatsSource final : public SystemStatsSource {
  public:
    kit::JSONValue cpu() override { return collector_.cpu(); }
    kit::JSONValue memory() override { return collector_.memory(); }
    kit::JSONValue combo() override { return collector_.combo(); }

  private:
    SystemStatsCollector collector_;
};

// The rate-limit file under `homeFolder`, the usage history in `dataFolder`.
class CollectorUsageSource final : public UsageSource {
  public:
    CollectorUsageSource(const std::filesystem::path& homeFolder, std::filesystem::path dataFolder)
        : collector_(homeFolder, std::move(dataFolder)) {}
    kit::JSONValue collect(double now) override { return collector_.collect(now); }

  private:
    UsageCollector collector_;
};

}  // namespace quorl::app
