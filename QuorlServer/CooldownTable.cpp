/*
 * Per-key last-run times checked against one fixed interval; record() is the only writer and the
 * only place the map is pruned.
 */
#include "QuorlServer/CooldownTable.h"

namespace quorl::server {

bool CooldownTable::isCoolingDown(const std::string& key, double now) const {
    auto last = lastRun_.find(key);
    return last != lastRun_.end() && now - last->second < minInterval_;
}

void CooldownTable::record(const std::string& key, double now) {
    lastRun_[key] = now;
    if (lastRun_.size() <= kMaxEntries) return;
    // Keeps only keys still cooling down at `now`: with minInterval 5 and now 100, a key last run
    // at 96 stays and one run at 95 goes.
    std::erase_if(lastRun_, [&](const auto& entry) { return !(now - entry.second < minInterval_); });
}

}  // namespace quorl::server
