/*
 * Shows either the pairing QR code on a white rounded card or, on a faint rounded square, a
 * spinner or the no-network message. setContent picks the mode through modeFor, makes visible only
 * the child widget that mode needs and schedules a repaint. paintEvent then fills the card, and in
 * code mode paintCode draws a QR image that it renders once per code and pixel ratio and keeps in
 * m_image. The spinner and the message share one vertical layout, and at most one of them is
 * visible at a time.
 */
#include "Quorl/Windows/PairingCodeArea.h"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "Quorl/Controller/QrImage.h"
#include "Quorl/Windows/ActivityIndicator.h"
#include "Quorl/Windows/Surfaces.h"
#include "Quorl/Windows/Symbol.h"
#include "Quorl/Windows/TextLabel.h"
#include "Quorl/Windows/Theme.h"

namespace quorl::app {
namespace {

constexpr double kPlaceholderAlpha = 0.08;

}  // namespace

// Checked in order, and a code wins over everything: (true, false) gives code, (false, true) gives
// waiting and (false, false) gives noNetwork.
PairingCodeArea::Mode PairingCodeArea::modeFor(bool hasCode, bool hostAvailable) {
    if (hasCode) return Mode::code;
    return hostAvailable ? Mode::waiting : Mode::noNetwork;
}

PairingCodeArea::PairingCodeArea(FrameClock& clock, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pairingCode"));
    setFixedSize(kSide, kSide);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new ActivityIndicator(clock, this);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);

    m_noNetwork = new QWidget(this);
    auto* message = new QVBoxLayout(m_noNetwork);
    message->setContentsMargins(20, 20, 20, 20);
    message->setSpacing(12);
    message->addStretch(1);
    auto* symbol =
        new SymbolView(QStringLiteral("wifi.slash"), 34, Theme::Foreground::secondary, m_noNetwork);
    symbol->setFixedSize(symbol->sizeHint());
    message->addWidget(symbol, 0, Qt::AlignHCenter);
    // A word joiner after the hyphen keeps "Wi-Fi" on one line where the text wraps.
    auto* text = new TextLabel(QStringLiteral("Connect this computer to Wi-\u2060Fi or Ethernet to pair."),
                               TextStyle::callout, Theme::Foreground::secondary, m_noNetwork);
    text->setAlignment(Qt::AlignHCenter);
    message->addWidget(text);
    message->addStretch(1);
    layout->addWidget(m_noNetwork);
    // Starts with no code and a host taken as available, so the area opens in waiting mode with
    // the spinner showing.
    setContent(QrCode(), true);
}

void PairingCodeArea::setContent(const QrCode& code, bool hostAvailable) {
    m_mode = modeFor(!code.isNull(), hostAvailable);
    // The cached image is dropped only when the code itself changes, so calls that only flip
    // hostAvailable keep it.
    if (code != m_code) {
        m_code = code;
        m_image = QImage();
    }
    m_spinner->setVisible(m_mode == Mode::waiting);
    m_noNetwork->setVisible(m_mode == Mode::noNetwork);
    update();
}

void PairingCodeArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Surfaces::rounded(rect(), kRadius);
    if (m_mode != Mode::code) {
        QColor quiet = Theme::foreground(palette(), Theme::Foreground::primary);
        // The placeholder is the primary foreground colour at 8% alpha, so it follows the light or
        // dark palette.
        quiet.setAlphaF(static_cast<float>(kPlaceholderAlpha));
        painter.fillPath(shape, quiet);
        return;
    }
    painter.fillPath(shape, Qt::white);
    paintCode(painter);
}

// Drawn pixel for pixel from an image made for the pixel ratio, so no scaling happens here.
void PairingCodeArea::paintCode(QPainter& painter) {
    if (m_code.isNull()) return;
    const qreal ratio = devicePixelRatioF();
    if (m_image.isNull() || m_image.devicePixelRatio() != ratio) {
        // Rendered at the device size: 200 logical pixels at a ratio of 1.5 asks for 300 device
        // pixels.
        m_image = renderQrCodeAtSide(m_code, static_cast<int>(std::lround(kCodeSide * ratio)));
        m_image.setDevicePixelRatio(ratio);
    }
    // Centred on the card, from a whole device pixel, or every module would straddle two.
    const double origin = std::lround((kSide * ratio - m_image.width()) / 2) / ratio;
    // Smoothing and antialiasing are off so module edges stay sharp. For example, at a ratio of
    // 1.1 with a 220-pixel image, (246.4 − 220) / 2 = 13.2 rounds to 13 device pixels, an origin
    // of about 11.82 logical pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(QPointF(origin, origin), m_image);
}

}  // namespace quorl::app
