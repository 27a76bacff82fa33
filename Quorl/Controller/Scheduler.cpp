#include "Quorl/Controller/Scheduler.h"

#include <QTimer>

namespace quorl::app {

double TimerScheduler::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::chrono::milliseconds TimerScheduler::steadyNow() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
}

// Precise: from 2 s up Qt would pick a coarse timer, which may fire up to 5 % early or late (a minute's
// pause ended after 59.6 s), and the loops' periods are stated ones.
void TimerScheduler::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) {
    QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(task));
}

}  // namespace quorl::app
