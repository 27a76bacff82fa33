// Announces the hub on the local network (DNS-SD "_quorl._tcp" in "local."). Main thread only. The null
// one announces nothing, for desktops without Avahi and for tests.
#pragma once

#include <cstdint>
#include <string>

namespace quorl::app {

class Advertiser {
  public:
    virtual ~Advertiser() = default;
    // Replaces any current announcement by one for `name` on `port`.
    virtual void publish(const std::string& name, std::uint16_t port) = 0;
    // Ends the current announcement; nothing when there is none.
    virtual void stop() = 0;
};

class NullAdvertiser final : public Advertiser {
  public:
    void publish(const std::string&, std::uint16_t) override {}
    void stop() override {}
};

}  // namespace quorl::app
