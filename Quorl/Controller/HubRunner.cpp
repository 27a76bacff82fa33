#include "Quorl/Controller/HubRunner.h"

#include <condition_variable>
#include <mutex>

#include "Quorl/Controller/MainThreadRelay.h"
#include "QuorlServer/QuorlHubServer.h"

namespace quorl::app {

// One run: its thread, and a flag the thread raises once run() has returned.
struct HubRunner::Run {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool value = false;
    };

    std::uint64_t id = 0;
    Request request;
    std::shared_ptr<Done> done = std::make_shared<Done>();
    std::jthread thread;
};

HubRunner::HubRunner(QObject* parent) : QObject(parent), relay_(std::make_shared<MainThreadRelay>(this)) {}

HubRunner::~HubRunner() {
    relay_->detach();
    stopAndWait(kShutdownWait);
}

void HubRunner::run(std::shared_ptr<server::QuorlHubServer> server, QObject* context, Ended onEnded) {
    Request request{std::move(server), context, std::move(onEnded)};
    if (current_) {
        waiting_ = std::move(request);
        return;
    }
    begin(std::move(request));
}

void HubRunner::begin(Request request) {
    current_ = std::make_unique<Run>();
    current_->id = ++lastRunId_;
    current_->request = std::move(request);
    current_->thread = std::jthread([server = current_->request.server, done = current_->done, relay = relay_,
                                     id = current_->id, this](std::stop_token stopToken) {
        std::error_code result = server->run(stopToken);
        {
            std::lock_guard lock(done->mutex);
            done->value = true;
        }
        done->changed.notify_all();
        // `this` is used only on the runner's thread, and the relay drops the task once it is gone.
        relay->post([this, id, result] { finish(id, result); });
    });
}

void HubRunner::finish(std::uint64_t runId, std::error_code result) {
    if (!current_ || current_->id != runId) return;  // a run stopAndWait() already let go of
    current_->thread.join();                         // it has posted its last word and is returning
    Request ended = std::move(current_->request);
    current_.reset();
    if (ended.context && ended.onEnded) ended.onEnded(result);
    if (current_) return;  // the callback asked for the next run already
    if (waiting_) {
        Request next = std::move(*waiting_);
        waiting_.reset();
        begin(std::move(next));
        return;
    }
    Q_EMIT idle();
}

void HubRunner::stop() {
    waiting_.reset();
    if (current_) current_->thread.request_stop();
}

bool HubRunner::stopAndWait(std::chrono::milliseconds limit) {
    stop();
    if (!current_) return true;
    auto done = current_->done;
    std::unique_lock lock(done->mutex);
    bool ended = done->changed.wait_for(lock, limit, [&] { return done->value; });
    lock.unlock();
    if (ended) {
        current_->thread.join();
    } else {
        current_->thread.detach();
    }
    current_.reset();
    return ended;
}

}  // namespace quorl::app
