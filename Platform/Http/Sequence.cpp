#include "Platform/Http/Sequence.h"

namespace quorl::http {

namespace {
// After this many functions a busy sequence yields its worker, so one chatty session cannot starve others.
constexpr int kBatch = 32;
}  // namespace

void Sequence::post(std::function<void()> function) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(function));
        if (scheduled_) return;
        scheduled_ = true;
    }
    if (!pool_->post([self = shared_from_this()] { self->drain(); })) {
        std::lock_guard lock(mutex_);
        queue_.clear();
        scheduled_ = false;
    }
}

void Sequence::drain() {
    for (int i = 0; i < kBatch; ++i) {
        std::function<void()> function;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                scheduled_ = false;
                return;
            }
            function = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            function();
        } catch (...) {
            // A callback's failure must not skip the callbacks queued after it.
        }
    }
    if (!pool_->post([self = shared_from_this()] { self->drain(); })) {
        std::lock_guard lock(mutex_);
        queue_.clear();
        scheduled_ = false;
    }
}

}  // namespace quorl::http
