// The serving part of one server task: runs the hub, and after a failure logs it and tries again one
// second later, at most kMaxAttempts runs in all. Ends (ended()) when a run returns or the last attempt
// failed; a cancelled task ends silently. Main thread only.
#pragma once

#include <QObject>

#include <chrono>
#include <memory>
#include <system_error>

namespace quorl::server {
class QuorlHubServer;
}

namespace quorl::app {

class HubRunner;
class Scheduler;

class ServerTask : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxAttempts = 15;
    static constexpr std::chrono::seconds kRetryPause{1};

    ServerTask(std::shared_ptr<server::QuorlHubServer> server, HubRunner& runner, Scheduler& scheduler,
               QObject* parent = nullptr);

    void serve();
    // Stops the run in progress (or the pause before the next one); ended() will not come.
    void cancel();
    bool isCancelled() const { return cancelled_; }

  Q_SIGNALS:
    void ended();

  private:
    void attempt();
    void onRunEnded(std::error_code result);

    std::shared_ptr<server::QuorlHubServer> server_;
    HubRunner& runner_;
    Scheduler& scheduler_;
    int failures_ = 0;
    bool cancelled_ = false;
    bool runAsked_ = false;
};

}  // namespace quorl::app
