// Runs the hub server (whose run() blocks) on a thread of its own, one run at a time: a run asked for
// while another is still ending waits for it, so two runs never hold the ports together. The end of a
// run is reported on the runner's thread. Main thread only, apart from the run thread it owns.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace quorl::server {
class QuorlHubServer;
}

namespace quorl::app {

class MainThreadRelay;

class HubRunner : public QObject {
    Q_OBJECT
  public:
    using Ended = std::function<void(std::error_code)>;

    explicit HubRunner(QObject* parent = nullptr);
    // Stops a run in progress and waits for it, at most kShutdownWait.
    ~HubRunner() override;

    static constexpr std::chrono::seconds kShutdownWait{5};

    // Runs `server` as soon as no earlier run is in progress; `onEnded` gets run()'s result on this
    // thread, unless `context` is gone by then. A later request replaces one still waiting.
    void run(std::shared_ptr<server::QuorlHubServer> server, QObject* context, Ended onEnded);
    // Asks the run in progress to stop (also when its thread has not reached run() yet) and drops a
    // waiting request.
    void stop();
    // stop(), then waits up to `limit` for the run's thread to finish. True when no run is left; a run
    // that outlives the wait is left to end on its own (its thread keeps what it uses alive).
    bool stopAndWait(std::chrono::milliseconds limit);
    bool isBusy() const { return current_ != nullptr; }

  Q_SIGNALS:
    // A run has ended and nothing waits.
    void idle();

  private:
    struct Request {
        std::shared_ptr<server::QuorlHubServer> server;
        QPointer<QObject> context;
        Ended onEnded;
    };
    struct Run;

    void begin(Request request);
    void finish(std::uint64_t runId, std::error_code result);

    std::shared_ptr<MainThreadRelay> relay_;
    std::unique_ptr<Run> current_;
    std::optional<Request> waiting_;
    std::uint64_t lastRunId_ = 0;
};

}  // namespace quorl::app
