// The controller's advertiser on Avahi: the hub announced as "_quorl._tcp" under the host's name. Avahi
// being absent is not an error: the announcement waits for the daemon and is made again after it
// restarts. Other failures are logged. GUI thread only.
#pragma once

#include "Platform/Desktop/AvahiAdvertiser.h"
#include "Quorl/Controller/Advertiser.h"

namespace quorl::app {

class AvahiServiceAdvertiser final : public Advertiser {
  public:
    AvahiServiceAdvertiser();

    void publish(const std::string& name, std::uint16_t port) override;
    void stop() override;

    const desktop::AvahiAdvertiser& avahi() const { return avahi_; }

  private:
    desktop::AvahiAdvertiser avahi_;
};

}  // namespace quorl::app
