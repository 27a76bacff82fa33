// The 224 by 224 square of the pairing panel: the QR code with its four-module quiet zone drawn 200
// pixels wide (logical pixels, so 400 device pixels at a pixel ratio of 2) on a white card with a
// 12-pixel margin, never smoothed (renderQrCodeAtSide); or, on a quiet rounded square, a spinner while
// the code is on its way or the no-network message. GUI thread only.
#pragma once

#include <QImage>
#include <QWidget>

#include "Quorl/Controller/QrCode.h"
#include "Quorl/Windows/FrameClock.h"

namespace quorl::app {

class ActivityIndicator;

class PairingCodeArea : public QWidget {
    Q_OBJECT

  public:
    explicit PairingCodeArea(FrameClock& clock, QWidget* parent = nullptr);

    static constexpr int kSide = 224;
    static constexpr int kCodeSide = 200;
    static constexpr double kRadius = 16;

    enum class Mode { code, waiting, noNetwork };
    // A code is shown whenever there is one, even without a pairing host; without either, a host on
    // the way shows the spinner and no host the no-network message.
    static Mode modeFor(bool hasCode, bool hostAvailable);

    Mode mode() const { return m_mode; }
    // Shows what the controller has: the code when it is not null.
    void setContent(const QrCode& code, bool hostAvailable);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void paintCode(QPainter& painter);

    Mode m_mode = Mode::waiting;
    QrCode m_code;
    QImage m_image;  // for m_code at the pixel ratio it carries; made again when either changes
    ActivityIndicator* m_spinner = nullptr;
    QWidget* m_noNetwork = nullptr;
};

}  // namespace quorl::app
