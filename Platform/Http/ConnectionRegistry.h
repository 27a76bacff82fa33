// The server's list of live connections (HTTP and WebSocket), so stop() can reach each one. Internal.
// Thread-safe. Once stopping, it refuses new entries and reports when the last one has left.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quorl::http {

// What the server asks of a connection on stop, and its listener when a newcomer needs a place. All
// are called from any thread and must post to the connection's own io thread.
class Closable {
  public:
    virtual ~Closable() = default;
    // Finish what is in flight, end streams, close WebSockets with 1001, then close.
    virtual void shutdown() = 0;
    // Close now.
    virtual void abort() = 0;
    // Its place is wanted: answer with ConnectionLimiter::Slot::leave() how it stands now (busy while
    // bytes of its peer wait unread anywhere), and close if that gave the place back.
    virtual void makeRoom() = 0;
};

class ConnectionRegistry {
  public:
    // False when stopping: the caller closes at once.
    bool add(const std::shared_ptr<Closable>& connection);
    void remove(const Closable* connection);

    // Refuses further entries, remembers `onEmpty` (called once the registry is or becomes empty, on the
    // thread that removed the last entry) and returns the live connections.
    std::vector<std::shared_ptr<Closable>> beginStop(std::function<void()> onEmpty);
    std::vector<std::shared_ptr<Closable>> snapshot() const;
    // Accepts entries again, for the next run.
    void reset();

  private:
    mutable std::mutex mutex_;
    std::unordered_map<const Closable*, std::weak_ptr<Closable>> connections_;
    bool stopping_ = false;
    std::function<void()> onEmpty_;
};

}  // namespace quorl::http
