#include "Quorl/Windows/PairingCodeArea.h"

#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "Quorl/Controller/QrImage.h"
#include "Quorl/Windows/ActivityIndicator.h"
#include "Quorl/Windows/Surfaces.h"
#include "Quorl/Windows/Symbol.h"
#include "Quorl/Windows/TextLabel.h"
#include "Quorl/Windows/Theme.h"

namespace quorl::app {
namespace {

constexpr int kCardMargin = (PairingCodeArea::kSide - PairingCodeArea::kCodeSide) / 2;
// With the card's margin this leaves the four modules of white a scanner wants around the code.
constexpr int kQuietModules = 2;
constexpr double kPlaceholderAlpha = 0.08;

}  // namespace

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
    auto* text = new TextLabel(QStringLiteral("Connect your Mac to Wi-Fi or Ethernet to pair."),
                               TextStyle::callout, Theme::Foreground::secondary, m_noNetwork);
    text->setAlignment(Qt::AlignHCenter);
    message->addWidget(text);
    message->addStretch(1);
    layout->addWidget(m_noNetwork);
    setContent(QrCode(), true);
}

void PairingCodeArea::setContent(const QrCode& code, bool hostAvailable) {
    m_mode = modeFor(!code.isNull(), hostAvailable);
    if (code != m_code) {
        m_code = code;
        m_modules = renderQrCode(code, 1, kQuietModules);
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
        quiet.setAlphaF(static_cast<float>(kPlaceholderAlpha));
        painter.fillPath(shape, quiet);
        return;
    }
    painter.fillPath(shape, Qt::white);
    paintCode(painter);
}

// Each module becomes the same whole number of device pixels, so the code stays sharp and even at
// any pixel ratio; the code is centred in its 200-pixel square.
void PairingCodeArea::paintCode(QPainter& painter) {
    if (m_modules.isNull()) return;
    const qreal ratio = devicePixelRatioF();
    const int available = static_cast<int>(kCodeSide * ratio);
    const int perModule = std::max(1, available / m_modules.width());
    const int drawn = m_modules.width() * perModule;
    // The origin on a whole device pixel too, or every module would straddle two.
    const double origin = (static_cast<int>(kCardMargin * ratio) + (available - drawn) / 2) / ratio;
    const QRectF target(origin, origin, drawn / ratio, drawn / ratio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(target, m_modules);
}

}  // namespace quorl::app
