// One ring in the accent colour that, once shown, grows from 0.6 to 2.4 times its 32-pixel size while
// it fades from 0.6 to nothing, in 0.62 s; it never shrinks back unless restarted. Its owner removes
// it. It takes no mouse events. GUI thread only.
#pragma once

#include <QWidget>

#include "Quorl/Windows/AnimatedValue.h"
#include "Quorl/Windows/FrameClock.h"

namespace quorl::app {

class RippleRing : public QWidget {
    Q_OBJECT

  public:
    explicit RippleRing(FrameClock& clock = FrameClock::system(), QWidget* parent = nullptr);

    // The side of the square the ring is drawn in, and of the widget: the fully grown ring with its
    // widened line fits.
    static constexpr int kExtent = 80;

    double scale() const;
    double ringOpacity() const;
    // 0 before the ring is first shown, 1 once it has grown.
    double progress() const { return m_progress.value(); }
    // Grows and fades again from the start, as if shown for the first time.
    void restart();

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    AnimatedValue m_progress;
    bool m_started = false;
};

}  // namespace quorl::app
