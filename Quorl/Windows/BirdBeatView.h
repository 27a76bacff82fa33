// The bird with its ripple rings: every beat() makes the bird jump (a quick spring to 1.12 times its
// size, back 0.18 s later) and sends one ring out that is removed 0.7 s later. At most kMaxRings rings
// exist: a beat while that many are out sends the oldest out again, so a flood of beats never piles up
// widgets. Every delay belongs to this view, so none runs after it is gone. Takes no mouse events. GUI
// thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Quorl/Windows/AnimatedValue.h"
#include "Quorl/Windows/FrameClock.h"

namespace quorl::app {

class BirdView;
class RippleRing;

class BirdBeatView : public QWidget {
    Q_OBJECT

  public:
    explicit BirdBeatView(FrameClock& clock = FrameClock::system(), QWidget* parent = nullptr);

    static constexpr double kBirdHeight = 30;
    static constexpr double kBeatScale = 1.12;
    // More than the 0.7 s lifetime holds at any rate a person could tell apart.
    static constexpr std::size_t kMaxRings = 6;

    // One pulse. Nothing it schedules is cancelled by a later one.
    void beat();

    bool isBeating() const { return m_beat; }
    double birdScale() const { return m_scale.value(); }
    // The ids of the rings on screen, oldest first; the first ring of the view has id 1.
    std::vector<std::int64_t> ripples() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setBeat(bool beat);
    void removeRipple(std::int64_t id);
    RippleRing* nextRing();
    void centre(QWidget* child) const;

    struct Ripple {
        std::int64_t id = 0;
        QPointer<RippleRing> ring;
    };

    FrameClock& m_clock;
    BirdView* m_bird = nullptr;
    AnimatedValue m_scale;
    bool m_beat = false;
    std::vector<Ripple> m_ripples;
    std::int64_t m_rippleSeq = 0;
};

}  // namespace quorl::app
