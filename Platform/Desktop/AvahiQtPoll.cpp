/*
 * Implements Avahi's AvahiPoll function table on the Qt event loop. The constructor fills the
 * table with free functions that forward to AvahiWatch and AvahiTimeout objects, all parented to
 * one owner object reached through the table's userdata. A watch turns the requested events into
 * enabled read and write notifiers; on activation it asks poll(2) for the real events and passes
 * them to Avahi's callback. A timeout turns Avahi's deadline into a relative delay for a
 * single-shot timer. Releasing either clears its callback before deletion is deferred, so a late
 * signal calls nothing.
 */
#include "Platform/Desktop/AvahiQtPoll.h"

#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <climits>

#include <QSocketNotifier>
#include <QTimer>

// Avahi declares these two types opaque; this file gives them their bodies. Avahi may free either from
// inside its own callback, which runs inside a Qt signal of the object, so freeing only disarms it and
// leaves the deletion to the event loop.

struct AvahiWatch : QObject {
    AvahiWatch(QObject* owner, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata)
        : QObject(owner),
          fd(fd),
          callback(callback),
          userdata(userdata),
          readable(fd, QSocketNotifier::Read, this),
          writable(fd, QSocketNotifier::Write, this) {
        QObject::connect(&readable, &QSocketNotifier::activated, this, &AvahiWatch::dispatch);
        QObject::connect(&writable, &QSocketNotifier::activated, this, &AvahiWatch::dispatch);
        update(events);
    }

    // Called from the constructor and on every watch_update; a null callback keeps both notifiers
    // off whatever is asked.
    void update(AvahiWatchEvent events) {
        wanted = events;
        // Errors and hang-ups wake a read notifier as well.
        readable.setEnabled(callback && (events & (AVAHI_WATCH_IN | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP)));
        writable.setEnabled(callback && (events & AVAHI_WATCH_OUT));
    }

    void dispatch() {
        if (!callback) return;
        // The notifier says only "read" or "write"; poll(2) tells Avahi exactly what happened.
        pollfd state{fd, static_cast<short>(wanted), 0};
        // If nothing is pending any more, Avahi is not called.
        if (::poll(&state, 1, 0) <= 0 || state.revents == 0) return;
        happened = static_cast<AvahiWatchEvent>(state.revents);
        callback(this, fd, happened, userdata);
        // Cleared so that watch_get_events reports nothing outside a callback.
        happened = static_cast<AvahiWatchEvent>(0);
    }

    void release() {
        callback = nullptr;
        // With the callback now null, this disables both notifiers.
        update(wanted);
        deleteLater();
    }

    int fd;
    AvahiWatchCallback callback;
    void* userdata;
    AvahiWatchEvent wanted = static_cast<AvahiWatchEvent>(0);
    AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
    QSocketNotifier readable;
    QSocketNotifier writable;
};

struct AvahiTimeout : QObject {
    AvahiTimeout(QObject* owner, const timeval* when, AvahiTimeoutCallback callback, void* userdata)
        : QObject(owner), callback(callback), userdata(userdata), timer(this) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            // Checked because release() may have cleared the callback.
            if (this->callback) this->callback(this, this->userdata);
        });
        update(when);
    }

    // Avahi gives absolute wall-clock times (gettimeofday); no time means disarmed.
    void update(const timeval* when) {
        if (!when || !callback) {
            timer.stop();
            return;
        }
        timeval now{};
        ::gettimeofday(&now, nullptr);
        long long micros = (static_cast<long long>(when->tv_sec) - now.tv_sec) * 1'000'000LL +
                           (static_cast<long long>(when->tv_usec) - now.tv_usec);
        // Rounded up so the timer never fires before the deadline: 1500 µs ahead gives 2 ms, and
        // 300 µs past gives 0, which fires on the next pass of the loop; far deadlines are capped
        // at INT_MAX milliseconds.
        long long millis = std::clamp((micros + 999) / 1000, 0LL, static_cast<long long>(INT_MAX));
        timer.start(static_cast<int>(millis));
    }

    void release() {
        callback = nullptr;
        timer.stop();
        deleteLater();
    }

    AvahiTimeoutCallback callback;
    void* userdata;
    QTimer timer;
};

namespace quorl::desktop {

namespace {

QObject* ownerOf(const AvahiPoll* api) {
    return static_cast<QObject*>(api->userdata);
}

AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata) {
    // The new object is a child of the owner, so whatever Avahi never frees goes when the
    // AvahiQtPoll is destroyed.
    return new AvahiWatch(ownerOf(api), fd, events, callback, userdata);
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
    watch->update(events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch) {
    // Nonzero only while dispatch() runs the callback.
    return watch->happened;
}

void watchFree(AvahiWatch* watch) {
    watch->release();
}

AvahiTimeout* timeoutNew(const AvahiPoll* api, const timeval* when, AvahiTimeoutCallback callback,
                         void* userdata) {
    return new AvahiTimeout(ownerOf(api), when, callback, userdata);
}

void timeoutUpdate(AvahiTimeout* timeout, const timeval* when) {
    timeout->update(when);
}

void timeoutFree(AvahiTimeout* timeout) {
    timeout->release();
}

}  // namespace

AvahiQtPoll::AvahiQtPoll() {
    // Every watch and timeout finds its parent through this pointer, so owner_ must outlive them.
    api_.userdata = &owner_;
    api_.watch_new = watchNew;
    api_.watch_update = watchUpdate;
    api_.watch_get_events = watchGetEvents;
    api_.watch_free = watchFree;
    api_.timeout_new = timeoutNew;
    api_.timeout_update = timeoutUpdate;
    api_.timeout_free = timeoutFree;
}

}  // namespace quorl::desktop
