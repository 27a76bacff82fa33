/*
 * Lays out the pairing view top to bottom between two equal stretches: a headline, the
 * PairingCodeArea, then either the orange hotspot advice or the scan instruction. Three controller
 * signals all run sync, which copies the current code and host state into the code area and
 * switches between advice and instruction. The constructor also runs sync once, so the panel
 * starts current. The code card's shadow is painted by the panel itself, behind its children, and
 * only while the area is in code mode.
 */
#include "Quorl/Windows/PairingPanel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Quorl/Controller/HubController.h"
#include "Quorl/Windows/PairingCodeArea.h"
#include "Quorl/Windows/Surfaces.h"
#include "Quorl/Windows/Symbol.h"
#include "Quorl/Windows/TextLabel.h"

namespace quorl::app {
namespace {

// kSpacing separates each item in the column; kSideMargin keeps the column off the panel's left
// and right edges.
constexpr int kSpacing = 18;
constexpr int kSideMargin = 24;
// The advice box is at most 300 pixels wide, with corners of radius 10 and a wash of the orange at
// 12% alpha.
constexpr int kAdviceWidth = 300;
constexpr double kAdviceRadius = 10;
constexpr double kAdviceWash = 0.12;

// The hotspot names a settings path of the desktop this runs on.
const QString kHotspotTitle = QStringLiteral("Connected through your iPhone's hotspot");
const QString kHotspotAdvice = QStringLiteral(
    "Your phone can't reach this computer on this link. Share a network **from** this computer instead "
    "(Settings \u2192 Wi-Fi \u2192 Turn On Wi-Fi Hotspot), then join it on the phone.");
const QString kInstruction = QStringLiteral("Open **Quorl** on your iPhone and scan.");

// The orange box that warns about a hotspot link.
class HotspotAdvice final : public QWidget {
  public:
    // Centres the warning symbol and a demibold title in one row between two stretches, then
    // places the advice text below it in the marked format.
    explicit HotspotAdvice(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("hotspotAdvice"));
        setMaximumWidth(kAdviceWidth);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(6);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(5);
        titleRow->addStretch(1);
        // The symbol takes the callout text size, so it stands as tall as the title beside it.
        auto* symbol = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"),
                                      textSize(TextStyle::callout), Surfaces::systemOrange, this);
        symbol->setFixedSize(symbol->sizeHint());
        titleRow->addWidget(symbol);
        auto* title = new TextLabel(kHotspotTitle, TextStyle::callout, Surfaces::systemOrange, this);
        title->setWeight(QFont::DemiBold);
        title->setAlignment(Qt::AlignHCenter);
        titleRow->addWidget(title);
        titleRow->addStretch(1);
        layout->addLayout(titleRow);
        auto* advice = new TextLabel(kHotspotAdvice, TextStyle::caption, Theme::Foreground::secondary, this);
        advice->setFormat(TextLabel::Format::marked);
        advice->setAlignment(Qt::AlignHCenter);
        layout->addWidget(advice);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The orange is resolved against this widget's palette, so the wash follows light and
        // dark; it is painted before the child labels, so it sits under them.
        QColor wash = Surfaces::systemOrange.resolve(palette());
        wash.setAlphaF(static_cast<float>(kAdviceWash));
        painter.fillPath(Surfaces::rounded(rect(), kAdviceRadius), wash);
    }
};

}  // namespace

PairingPanel::PairingPanel(HubController& hub, const QString& headline, int topInset, FrameClock& clock,
                           QWidget* parent)
    : QWidget(parent), m_hub(hub) {
    setObjectName(QStringLiteral("pairingPanel"));
    auto* layout = new QVBoxLayout(this);
    // topInset goes to the bottom margin, so the two stretches centre the column in the height
    // above it.
    layout->setContentsMargins(kSideMargin, 0, kSideMargin, topInset);
    layout->setSpacing(kSpacing);
    layout->addStretch(1);
    auto* title = new TextLabel(headline, TextStyle::title3, Theme::Foreground::primary, this);
    title->setObjectName(QStringLiteral("headline"));
    title->setWeight(QFont::DemiBold);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    m_code = new PairingCodeArea(clock, this);
    layout->addWidget(m_code, 0, Qt::AlignHCenter);
    // Centred by stretches rather than an alignment flag, so the box's height is worked out for the
    // width it really gets.
    m_hotspot = new HotspotAdvice(this);
    auto* hotspotRow = new QHBoxLayout;
    hotspotRow->addStretch(0);
    hotspotRow->addWidget(m_hotspot, 1);
    hotspotRow->addStretch(0);
    layout->addLayout(hotspotRow);
    m_instruction = new TextLabel(kInstruction, TextStyle::callout, Theme::Foreground::secondary, this);
    m_instruction->setFormat(TextLabel::Format::marked);
    m_instruction->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_instruction);
    layout->addStretch(1);

    // Whichever of the three changes arrives, sync re-reads all three values, so the order of the
    // signals does not matter.
    connect(&m_hub, &HubController::qrCodeChanged, this, &PairingPanel::sync);
    connect(&m_hub, &HubController::pairingHostAvailableChanged, this, &PairingPanel::sync);
    connect(&m_hub, &HubController::pairingHostTetheredChanged, this, &PairingPanel::sync);
    sync();
}

// isHidden reflects only this widget's own setVisible call, so the answer holds even while the
// panel itself is off screen, where isVisible would be false.
bool PairingPanel::showsHotspotAdvice() const {
    return !m_hotspot->isHidden();
}

void PairingPanel::sync() {
    m_code->setContent(m_hub.qrCode(), m_hub.pairingHostAvailable());
    // The two areas are chosen apart: a code on a hotspot link shows with the advice.
    const bool tethered = m_hub.pairingHostTethered();
    m_hotspot->setVisible(tethered);
    m_instruction->setVisible(!tethered);
    // Repaints the panel so the card shadow appears or disappears with the code mode.
    update();
}

void PairingPanel::paintEvent(QPaintEvent*) {
    // No card, no shadow: in waiting and noNetwork modes the area draws only a faint square.
    if (m_code->mode() != PairingCodeArea::Mode::code) return;
    // The card's shadow reaches past the card, so the panel paints it.
    QPainter painter(this);
    // The shadow follows the code area's geometry in panel coordinates with the card's radius,
    // offset (0, 2), in black at alpha 38 of 255. Because a parent paints before its children, the
    // card covers the shadow's inside.
    Surfaces::paintShadow(painter, m_code->geometry(), PairingCodeArea::kRadius, 8, QPointF(0, 2),
                          QColor(0, 0, 0, 38));
}

}  // namespace quorl::app
