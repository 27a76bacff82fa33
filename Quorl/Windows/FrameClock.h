// Time for the window's animations and delays. Views take a clock so that tests can drive it step by
// step; the application uses FrameClock::system(). GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace quorl::app {

class FrameClock : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // The clock of the running application: display frames from a precise timer, delays from
    // single-shot timers. Made on first use, owned by the application object.
    static FrameClock& system();

    // Seconds since the clock was made.
    virtual double now() const = 0;

    // Runs fn once, seconds from now, on the GUI thread, unless context is destroyed first: a delay
    // belongs to the view that asked for it and can never reach a destroyed one.
    virtual void callAfter(double seconds, QObject* context, std::function<void()> fn) = 0;

    // frame() is emitted about once per display frame while at least one holder wants frames.
    virtual void acquireFrames() = 0;
    virtual void releaseFrames() = 0;

  Q_SIGNALS:
    void frame();
};

class SystemFrameClock final : public FrameClock {
    Q_OBJECT

  public:
    explicit SystemFrameClock(QObject* parent = nullptr);

    double now() const override;
    void callAfter(double seconds, QObject* context, std::function<void()> fn) override;
    void acquireFrames() override;
    void releaseFrames() override;

  private:
    QElapsedTimer m_elapsed;
    QTimer m_frames;
    int m_holders = 0;
};

}  // namespace quorl::app
