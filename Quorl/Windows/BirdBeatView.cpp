/*
 * Pairs a scaling bird with ripple rings, all centred in one fixed square. beat moves the bird's
 * scale through setBeat and schedules the reset, then records a ripple under a fresh id and
 * schedules its removal by that id, with this view as the context of every delay. Once kMaxRings
 * are out, the ring at the front of m_ripples is reused, so the list stays in start order.
 */
#include "Quorl/Windows/BirdBeatView.h"

#include <algorithm>

#include "Quorl/Windows/BirdView.h"
#include "Quorl/Windows/RippleRing.h"

namespace quorl::app {
namespace {

constexpr Spring kJump{0.15, 0.4};
constexpr Spring kSettle{0.34, 0.6};
constexpr double kResetDelay = 0.18;
constexpr double kRippleLifetime = 0.7;

}  // namespace

BirdBeatView::BirdBeatView(FrameClock& clock, QWidget* parent)
    : QWidget(parent),
      m_clock(clock),
      m_bird(new BirdView(kBirdHeight, kBeatScale, this)),
      m_scale(1, clock, this) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(RippleRing::kExtent, RippleRing::kExtent);
    centre(m_bird);
    // The animated scale drives the bird directly, and BirdView repaints only when the value
    // actually changes.
    connect(&m_scale, &AnimatedValue::valueChanged, m_bird, &BirdView::setScale);
}

void BirdBeatView::beat() {
    setBeat(true);
    m_clock.callAfter(kResetDelay, this, [this] { setBeat(false); });

    // Ids start at 1 and only grow, so the pending removal of a ring that has been reused matches
    // no entry.
    const std::int64_t id = ++m_rippleSeq;
    m_ripples.push_back({id, nextRing()});
    m_clock.callAfter(kRippleLifetime, this, [this, id] { removeRipple(id); });
}

// A new ring, or the oldest one started over under the new beat's id; its own removal then finds
// nothing to remove.
RippleRing* BirdBeatView::nextRing() {
    if (m_ripples.size() >= kMaxRings) {
        // Held by QPointer: a ring already deleted reads as null, and a fresh ring is made
        // instead.
        QPointer<RippleRing> oldest = m_ripples.front().ring;
        m_ripples.erase(m_ripples.begin());
        if (oldest) {
            oldest->restart();
            // The reused ring is raised above the older rings, then the bird is raised above all
            // of them.
            oldest->raise();
            m_bird->raise();
            return oldest;
        }
    }
    auto* ring = new RippleRing(m_clock, this);
    centre(ring);
    ring->show();
    m_bird->raise();
    return ring;
}

std::vector<std::int64_t> BirdBeatView::ripples() const {
    std::vector<std::int64_t> ids;
    ids.reserve(m_ripples.size());
    for (const Ripple& ripple : m_ripples) ids.push_back(ripple.id);
    return ids;
}

void BirdBeatView::resizeEvent(QResizeEvent*) {
    centre(m_bird);
    for (const Ripple& ripple : m_ripples) {
        if (ripple.ring) centre(ripple.ring);
    }
}

void BirdBeatView::setBeat(bool beat) {
    // Only a change moves the bird: a second beat while it is enlarged leaves its spring running.
    if (beat == m_beat) return;
    m_beat = beat;
    m_scale.animateTo(beat ? kBeatScale : 1.0, beat ? kJump : kSettle);
}

void BirdBeatView::removeRipple(std::int64_t id) {
    // Hides the ring at once and lets deleteLater free it when control returns to the event loop.
    const auto gone = std::remove_if(m_ripples.begin(), m_ripples.end(), [id](const Ripple& ripple) {
        if (ripple.id != id) return false;
        if (ripple.ring) {
            ripple.ring->hide();
            ripple.ring->deleteLater();
        }
        return true;
    });
    m_ripples.erase(gone, m_ripples.end());
}

void BirdBeatView::centre(QWidget* child) const {
    // Integer centring; an odd difference in size rounds toward the top left.
    child->move((width() - child->width()) / 2, (height() - child->height()) / 2);
}

}  // namespace quorl::app
