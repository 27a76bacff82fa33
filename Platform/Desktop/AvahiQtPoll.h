// Avahi's event-loop interface (AvahiPoll) on the Qt event loop: a watch is a pair of socket notifiers,
// a timeout a single-shot timer. Use it, and everything made with it, on the thread that created it.
// Watches and timeouts that Avahi has not freed are freed with this object, so free the Avahi client
// first.
#pragma once

#include <avahi-common/watch.h>

#include <QObject>

namespace quorl::desktop {

class AvahiQtPoll {
  public:
    AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* api() const { return &api_; }

  private:
    QObject owner_;  // parent of every watch and timeout
    AvahiPoll api_{};
};

}  // namespace quorl::desktop
