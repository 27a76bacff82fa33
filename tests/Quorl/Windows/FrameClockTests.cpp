#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "Quorl/Windows/AnimatedValue.h"
#include "Quorl/Windows/FrameClock.h"

namespace quorl::app {
namespace {

// The program's clock, driven by the event loop: each wait below ends on an event, not a time.
TEST(SystemFrameClock, ADelayNeverReachesADestroyedContext) {
    SystemFrameClock clock;
    bool ranForGone = false;
    auto gone = std::make_unique<QObject>();
    clock.callAfter(0, gone.get(), [&ranForGone] { ranForGone = true; });
    gone.reset();
    QObject alive;
    bool ranForAlive = false;
    clock.callAfter(0, &alive, [&ranForAlive] { ranForAlive = true; });
    // Zero-length timers run in the order they were started: once the second has run, the first
    // would have run too.
    for (int i = 0; i < 1000 && !ranForAlive; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_TRUE(ranForAlive);
    EXPECT_FALSE(ranForGone);
}

TEST(SystemFrameClock, AnimationsRunOnRealFramesAndThenStopThem) {
    SystemFrameClock clock;
    QSignalSpy frames(&clock, &FrameClock::frame);
    AnimatedValue value(0, clock);
    QSignalSpy changes(&value, &AnimatedValue::valueChanged);
    value.animateTo(1, Timed{0.05, kEaseInOut});
    while (value.isRunning()) ASSERT_TRUE(changes.wait(5000));
    EXPECT_EQ(value.value(), 1);
    EXPECT_GE(frames.count(), 1);
    // Finished: no more frames come. A delay queued after the last frame runs with no frame before it.
    const int framesAtEnd = frames.count();
    QObject context;
    bool ran = false;
    clock.callAfter(0.03, &context, [&ran] { ran = true; });
    for (int i = 0; i < 1000 && !ran; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(ran);
    EXPECT_EQ(frames.count(), framesAtEnd);
}

}  // namespace
}  // namespace quorl::app
