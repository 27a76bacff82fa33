// A container that shows the content for one key and, when the key changes, fades that content out
// completely, swaps in the content for the new key and fades it in: never two contents at once. The
// container owns its content. GUI thread only.
#pragma once

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <utility>

#include "Quorl/Windows/AnimatedValue.h"
#include "Quorl/Windows/FrameClock.h"

namespace quorl::app {

// The part of the fade that does not depend on the key type.
class FadeContainer : public QWidget {
    Q_OBJECT

  public:
    double opacity() const { return m_opacity.value(); }
    QWidget* content() const { return m_content; }
    // Between a key change and the swap of the content; the fade-in after the swap is not part of it.
    bool isTransitioning() const { return m_transitioning; }

  protected:
    // leg: the duration in seconds of each half, the fade-out and the fade-in; a negative or
    // non-finite value counts as 0 (an instant swap).
    FadeContainer(double leg, FrameClock& clock, QWidget* parent);

    // Shows this content at once, taking ownership; the previous content is deleted.
    void setContent(QWidget* content);
    // Fades out from the current opacity, then after one leg calls swap and fades in. Starting a
    // transition cancels the one under way: its swap never runs.
    void startTransition(std::function<void()> swap);
    // Cancels the transition under way and fades the content on screen back in.
    void cancelTransition();

  private:
    void applyOpacity(double value);

    FrameClock& m_clock;
    double m_leg = 0;
    AnimatedValue m_opacity;
    QPointer<QWidget> m_content;
    QPointer<QGraphicsOpacityEffect> m_effect;
    std::uint64_t m_transition = 0;
    bool m_transitioning = false;
};

template <typename Key>
class SequentialFade final : public FadeContainer {
  public:
    using Factory = std::function<QWidget*(const Key&)>;

    // Shows content(key) at full opacity at once, without any animation.
    SequentialFade(Key key, double leg, Factory content, FrameClock& clock = FrameClock::system(),
                   QWidget* parent = nullptr)
        : FadeContainer(leg, clock, parent),
          m_key(key),
          m_shown(std::move(key)),
          m_factory(std::move(content)) {
        setContent(m_factory(m_shown));
    }

    const Key& key() const { return m_key; }
    // The key whose content is on screen; it follows key() only through a transition.
    const Key& shown() const { return m_shown; }

    void setKey(const Key& key) {
        if (key == m_key) return;
        m_key = key;
        if (key == m_shown) {
            // Back to what is on screen before the swap: fade it back in rather than show the
            // content of a key that is no longer wanted.
            if (isTransitioning()) cancelTransition();
            return;
        }
        startTransition([this, key] {
            m_shown = key;
            setContent(m_factory(key));
        });
    }

  private:
    Key m_key;
    Key m_shown;
    Factory m_factory;
};

}  // namespace quorl::app
