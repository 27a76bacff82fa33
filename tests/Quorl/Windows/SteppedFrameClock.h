// A FrameClock that only moves when a test says so: advance() steps time in frames of 1/60 s, runs
// each delay at exactly its due time and emits a frame after every step. No sleeps, no real time.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <vector>

#include "Quorl/Windows/FrameClock.h"

namespace quorl::test {

class SteppedFrameClock final : public app::FrameClock {
    Q_OBJECT

  public:
    using FrameClock::FrameClock;

    double now() const override { return static_cast<double>(m_nowUs) / 1e6; }
    void callAfter(double seconds, QObject* context, std::function<void()> fn) override;
    void acquireFrames() override { ++m_holders; }
    void releaseFrames() override { --m_holders; }

    // Moves time forward by seconds, running what falls due on the way.
    void advance(double seconds);

    // How many holders want frames now: 0 once every animation has finished.
    int frameHolders() const { return m_holders; }
    // Delays still to run whose context is alive.
    int pendingCalls() const;

  private:
    struct Call {
        std::int64_t dueUs = 0;
        std::uint64_t order = 0;
        QPointer<QObject> context;
        std::function<void()> fn;
    };

    bool runNextDue();

    std::int64_t m_nowUs = 0;
    std::uint64_t m_order = 0;
    std::vector<Call> m_calls;
    int m_holders = 0;
};

}  // namespace quorl::test
