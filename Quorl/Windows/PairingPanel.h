// The pairing QR code that a phone scans, or why there is none: a headline, the code on a white card
// (or a spinner while it is being made, or a no-network message), and below it the instruction or,
// when the computer reaches the network through a phone's hotspot, advice to share a network from this
// computer instead. Only reads the controller. GUI thread only; the controller must outlive the view.
#pragma once

#include <QWidget>

#include "Quorl/Windows/FrameClock.h"

namespace quorl::app {

class HubController;
class PairingCodeArea;
class TextLabel;

class PairingPanel : public QWidget {
    Q_OBJECT

  public:
    // topInset: room kept free below the content, which the two flexible gaps then centre in the rest.
    PairingPanel(HubController& hub, const QString& headline, int topInset,
                 FrameClock& clock = FrameClock::system(), QWidget* parent = nullptr);

    PairingCodeArea& codeArea() const { return *m_code; }
    // The hotspot advice in place of the instruction.
    bool showsHotspotAdvice() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void sync();

    HubController& m_hub;
    PairingCodeArea* m_code = nullptr;
    QWidget* m_hotspot = nullptr;
    TextLabel* m_instruction = nullptr;
};

}  // namespace quorl::app
