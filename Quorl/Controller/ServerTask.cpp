/*
 * Runs the hub server through HubRunner and, after each failed run, logs it and asks Scheduler to
 * call attempt() again after kRetryPause, until kMaxAttempts failures. The runAsked_ flag is true
 * only while a run is pending, so cancel() stops the runner only then.
 */
#include "Quorl/Controller/ServerTask.h"

#include "Quorl/Controller/HubRunner.h"
#include "Quorl/Controller/Scheduler.h"
#include "QuorlServer/Log.h"

namespace quorl::app {

ServerTask::ServerTask(std::shared_ptr<server::QuorlHubServer> server, HubRunner& runner,
                       Scheduler& scheduler, QObject* parent)
    : QObject(parent), server_(std::move(server)), runner_(runner), scheduler_(scheduler) {}

void ServerTask::serve() {
    attempt();
}

void ServerTask::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    // During the pause between attempts no run is pending, so nothing is stopped; the scheduled
    // attempt() then returns early because cancelled_ is set.
    if (runAsked_) runner_.stop();
}

void ServerTask::attempt() {
    if (cancelled_) return;
    runAsked_ = true;
    runner_.run(server_, this, [this](std::error_code result) { onRunEnded(result); });
}

void ServerTask::onRunEnded(std::error_code result) {
    // Cleared before the cancelled check, so a later cancel() never stops a runner that this task
    // no longer uses.
    runAsked_ = false;
    if (cancelled_) return;
    if (!result) {
        Q_EMIT ended();
        return;
    }
    ++failures_;
    server::Log::error(
        "usage", "hub server bind failed (attempt " + std::to_string(failures_) + "): " + result.message());
    if (failures_ >= kMaxAttempts) {
        Q_EMIT ended();
        return;
    }
    scheduler_.after(kRetryPause, this, [this] { attempt(); });
}

}  // namespace quorl::app
