// Carries work from other threads (hub callbacks, the end of a hub run) to the thread of one QObject,
// holding only a weak reference to it. The object's owner calls detach() in its destructor, before the
// object goes away; from then on every post is dropped. Thread-safe.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <mutex>

namespace quorl::app {

class MainThreadRelay {
  public:
    explicit MainThreadRelay(QObject* target) : target_(target) {}

    // Queues `task` to run on the target's thread; dropped when the target is detached or destroyed
    // before it runs.
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        if (target_) QMetaObject::invokeMethod(target_.data(), std::move(task), Qt::QueuedConnection);
    }

    void detach() {
        std::lock_guard lock(mutex_);
        target_ = nullptr;
    }

  private:
    std::mutex mutex_;
    QPointer<QObject> target_;  // read only under mutex_, and cleared before the target dies
};

}  // namespace quorl::app
