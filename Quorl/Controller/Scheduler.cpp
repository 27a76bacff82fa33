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

void TimerScheduler::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) {
    QTimer::singleShot(delay, context, std::move(task));
}

}  // namespace quorl::app
