// The collectors the periodic feeds call, on the main thread: system statistics once a second and the
// assistant's rate-limit usage once a minute. Each payload is the live data of one widget. The null ones
// give empty objects.
#pragma once

#include "QuorlKit/Json/JSONValue.h"

namespace quorl::app {

class SystemStatsSource {
  public:
    virtual ~SystemStatsSource() = default;
    // Each call samples and advances that history, whether or not a widget wants the payload.
    virtual kit::JSONValue cpu() = 0;
    virtual kit::JSONValue memory() = 0;
    // Processor and memory as sampled by the last cpu() and memory(), plus the graphics load.
    virtual kit::JSONValue combo() = 0;
};

class UsageSource {
  public:
    virtual ~UsageSource() = default;
    // Reads the usage file, advances the usage history, returns the payload. `now`: seconds since 1970.
    virtual kit::JSONValue collect(double now) = 0;
};

class NullSystemStatsSource final : public SystemStatsSource {
  public:
    kit::JSONValue cpu() override { return kit::JSONValue::Object{}; }
    kit::JSONValue memory() override { return kit::JSONValue::Object{}; }
    kit::JSONValue combo() override { return kit::JSONValue::Object{}; }
};

class NullUsageSource final : public UsageSource {
  public:
    kit::JSONValue collect(double) override { return kit::JSONValue::Object{}; }
};

}  // namespace quorl::app
