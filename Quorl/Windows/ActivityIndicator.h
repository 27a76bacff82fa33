// The indeterminate progress spinner: twelve spokes whose brightness turns once a second. It takes
// frames from its clock only while it is visible. GUI thread only.
#pragma once

#include <QWidget>

#include "Quorl/Windows/FrameClock.h"

namespace quorl::app {

class ActivityIndicator : public QWidget {
    Q_OBJECT

  public:
    explicit ActivityIndicator(FrameClock& clock = FrameClock::system(), QWidget* parent = nullptr);
    ~ActivityIndicator() override;

    static constexpr int kSide = 28;
    static constexpr int kSpokes = 12;

    // The spoke drawn brightest now.
    int leadingSpoke() const;
    bool isSpinning() const { return m_spinning; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void setSpinning(bool spinning);
    void onFrame();

    FrameClock& m_clock;
    bool m_spinning = false;
    int m_shownSpoke = -1;
};

}  // namespace quorl::app
