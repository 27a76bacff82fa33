/*
 * Implements the key-independent half of the fade. An AnimatedValue drives the opacity of a
 * QGraphicsOpacityEffect on the current content. A transition counter lets only the latest delayed
 * swap run. startTransition animates to 0, schedules the swap one leg later on the frame clock,
 * then animates back to 1. cancelTransition bumps the counter so that a pending swap returns
 * early.
 */
#include "Quorl/Windows/SequentialFade.h"

#include <QVBoxLayout>
#include <cmath>

namespace quorl::app {

FadeContainer::FadeContainer(double leg, FrameClock& clock, QWidget* parent)
    : QWidget(parent),
      m_clock(clock),
      m_leg(std::isfinite(leg) && leg > 0 ? leg : 0),
      m_opacity(1, clock, this) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&m_opacity, &AnimatedValue::valueChanged, this, &FadeContainer::applyOpacity);
}

void FadeContainer::setContent(QWidget* content) {
    if (m_content) {
        // Hidden now so it leaves the screen at once; the event loop deletes it later.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (!content) return;
    layout()->addWidget(content);
    // The effect renders the content through an offscreen buffer: enabled only while it is see-through.
    m_effect = new QGraphicsOpacityEffect(content);
    content->setGraphicsEffect(m_effect);
    applyOpacity(m_opacity.value());
    content->show();
}

void FadeContainer::startTransition(std::function<void()> swap) {
    // Each call takes a fresh number. For example, keys A→B→C within one leg: B's callback sees 2
    // ≠ 3 and returns, so only C's content is ever built.
    const std::uint64_t transition = ++m_transition;
    m_transitioning = true;
    m_opacity.animateTo(0, Timed{m_leg, kEaseInOut});
    m_clock.callAfter(m_leg, this, [this, transition, swap = std::move(swap)] {
        if (transition != m_transition) return;
        m_transitioning = false;
        // The fade-out ends now, whichever of its last frame and this delay came first.
        m_opacity.setValue(0);
        swap();
        m_opacity.animateTo(1, Timed{m_leg, kEaseInOut});
    });
}

void FadeContainer::cancelTransition() {
    ++m_transition;
    m_transitioning = false;
    m_opacity.animateTo(1, Timed{m_leg, kEaseInOut});
}

void FadeContainer::applyOpacity(double value) {
    if (!m_effect) return;
    m_effect->setOpacity(value);
    // At full opacity the effect is switched off, so the content paints without the buffer.
    m_effect->setEnabled(value < 1);
}

}  // namespace quorl::app
