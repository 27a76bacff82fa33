// When each key last ran, for a per-key cooldown. Not thread-safe: its owner serialises the calls.
// Above kMaxEntries keys, the entries whose cooldown is over are dropped, so memory stays bounded by
// the number of keys that can still block.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace quorl::server {

class CooldownTable {
  public:
    static constexpr std::size_t kMaxEntries = 1024;

    explicit CooldownTable(double minInterval) : minInterval_(minInterval) {}

    double minInterval() const { return minInterval_; }
    // Whether `key` ran less than minInterval seconds before `now`.
    bool isCoolingDown(const std::string& key, double now) const;
    // Records a run of `key` at `now`, then prunes when the table has grown past kMaxEntries.
    void record(const std::string& key, double now);
    std::size_t size() const { return lastRun_.size(); }

  private:
    double minInterval_;
    std::map<std::string, double> lastRun_;
};

}  // namespace quorl::server
