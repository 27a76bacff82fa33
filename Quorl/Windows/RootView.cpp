/*
 * Builds the main window content: a header row that doubles as the drag handle, a one-pixel grain
 * line, and a SequentialFade body keyed on whether any phone is paired. The background widget is
 * lowered behind everything, and the bird view is raised over the header and body. Pairing changes
 * flip the fade key, and makeBody turns a key into the widget to show. The two sheets are created
 * on demand and tracked through QPointer, so showing a sheet already shown, or hiding one that is
 * not, does nothing.
 */
#include "Quorl/Windows/RootView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Quorl/Controller/HubController.h"
#include "Quorl/Windows/BirdBeatView.h"
#include "Quorl/Windows/BuiltInGallery.h"
#include "Quorl/Windows/HeaderMenu.h"
#include "Quorl/Windows/PairingPanel.h"
#include "Quorl/Windows/PushButton.h"
#include "Quorl/Windows/QuorlBackground.h"
#include "Quorl/Windows/SequentialFade.h"
#include "Quorl/Windows/Sheet.h"
#include "Quorl/Windows/StatusView.h"
#include "Quorl/Windows/Theme.h"
#include "Quorl/Windows/WindowButtons.h"
#include "Quorl/Windows/WindowDragArea.h"

namespace quorl::app {
namespace {

// Each leg of the body's fade lasts 0.3 s; the grain line is drawn at 70% opacity.
constexpr double kFadeLeg = 0.3;
constexpr double kLineOpacity = 0.7;
constexpr QSize kPairingSheetSize{372, 460};
constexpr int kSheetPadding = 12;
const QString kHeadline = QStringLiteral("Pair your iPhone");
const QString kSheetHeadline = QStringLiteral("Pair another iPhone");
// The pairing panel's bottom inset: 53 equals the 52-pixel header plus the 1-pixel line.
constexpr int kBodyTopInset = 53;

// The one-pixel line under the header.
class GrainLine final : public QWidget {
  public:
    explicit GrainLine(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(kLineOpacity);
        painter.fillRect(rect(), Theme::grain.resolve(palette()));
    }
};

}  // namespace

RootView::RootView(HubController& hub, QWidget* parent) : RootView(hub, FrameClock::system(), parent) {}

RootView::RootView(HubController& hub, FrameClock& clock, QWidget* parent)
    : QWidget(parent), m_hub(hub), m_clock(clock), m_background(new QuorlBackground(this)) {
    setObjectName(QStringLiteral("rootView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(new GrainLine(this));
    // Starts keyed on whether any device is paired, with makeBody supplying the widget for a key.
    m_body = new SequentialFade<bool>(
        !m_hub.pairedDevices().empty(), kFadeLeg, [this](bool paired) { return makeBody(paired); }, m_clock,
        this);
    layout->addWidget(m_body, 1);

    // Above the body, so its rings spread over the line and the body; the sheets come above it.
    m_bird = new BirdBeatView(m_clock, this);
    m_bird->raise();
    connect(&m_hub, &HubController::birdBeatChanged, m_bird, &BirdBeatView::beat);
    // Only empty versus non-empty matters: the key stays true when a further phone pairs, and this
    // connection leaves the pairing sheet alone.
    connect(&m_hub, &HubController::pairedDevicesChanged, this,
            [this] { m_body->setKey(!m_hub.pairedDevices().empty()); });
    // Starts at 420 by 560; resizeEvent then places the background and the bird.
    resize(kWidth, kHeight);
}

RootView::~RootView() = default;

QWidget* RootView::makeHeader() {
    // The header is the window's drag handle everywhere but on the menu button.
    auto* header = new WindowDragArea(this);
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    // A frameless window keeps its close and minimise buttons where a title bar would: leading.
    row->setContentsMargins(14, 0, 16, 0);
    row->addWidget(new WindowButtons(header), 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_menu = new HeaderMenu(m_hub, header);
    row->addWidget(m_menu, 0, Qt::AlignVCenter);
    connect(m_menu, &HeaderMenu::browseWidgetsRequested, this, [this] { setGalleryShown(true); });
    return header;
}

QWidget* RootView::makeBody(bool paired) {
    // Only the status view can open the pairing sheet, through its add-device request.
    if (!paired) return new PairingPanel(m_hub, kHeadline, kBodyTopInset, m_clock);
    auto* status = new StatusView(m_hub, m_clock);
    connect(status, &StatusView::addDeviceRequested, this, [this] { setPairingSheetShown(true); });
    return status;
}

bool RootView::isPairingSheetShown() const {
    // QPointer turns null when the sheet is destroyed, so this also reads false if the sheet is
    // deleted by any other path.
    return m_pairingSheet;
}

void RootView::setPairingSheetShown(bool shown) {
    // Makes repeated calls harmless: Done and dismissRequested both route here, and a second call
    // finds the pointer already cleared and returns.
    if (shown == isPairingSheetShown()) return;
    if (!shown) {
        m_pairingSheet->close();
        m_pairingSheet = nullptr;
        return;
    }
    // The sheet's content is a top bar with Done at its right edge, 12 pixels in from the top and
    // right, over a pairing panel with no bottom inset that takes the rest of the 372 by 460
    // sheet.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, kSheetPadding, kSheetPadding, 0);
    bar->addStretch(1);
    auto* done = new PushButton(QStringLiteral("Done"), PushButton::Kind::prominent, content);
    done->setObjectName(QStringLiteral("doneButton"));
    bar->addWidget(done);
    layout->addLayout(bar);
    layout->addWidget(new PairingPanel(m_hub, kSheetHeadline, 0, m_clock, content), 1);
    m_pairingSheet = new Sheet(content, kPairingSheetSize, this);
    m_pairingSheet->setObjectName(QStringLiteral("pairingSheet"));
    m_pairingSheet->setDefaultButton(done);
    connect(done, &QAbstractButton::clicked, this, [this] { setPairingSheetShown(false); });
    connect(m_pairingSheet, &Sheet::dismissRequested, this, [this] { setPairingSheetShown(false); });
}

bool RootView::isGalleryShown() const {
    return m_gallerySheet;
}

void RootView::setGalleryShown(bool shown) {
    if (shown == isGalleryShown()) return;
    if (!shown) {
        m_gallerySheet->close();
        m_gallerySheet = nullptr;
        return;
    }
    auto* gallery = new BuiltInGallery(m_hub);
    // The gallery gives its own size and its own Done button, which becomes the sheet's default.
    m_gallerySheet = new Sheet(gallery, {BuiltInGallery::kWidth, BuiltInGallery::kHeight}, this);
    m_gallerySheet->setObjectName(QStringLiteral("gallerySheet"));
    m_gallerySheet->setDefaultButton(&gallery->doneButton());
    connect(gallery, &BuiltInGallery::done, this, [this] { setGalleryShown(false); });
    connect(m_gallerySheet, &Sheet::dismissRequested, this, [this] { setGalleryShown(false); });
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
    // Lowered on every resize so the background stays beneath the header, line, body and bird.
    m_background->lower();
    placeBird();
}

// Centred on the header. A title bar would leave room above it; this window has none, so the bird
// sits in the middle of the header rather than above it.
void RootView::placeBird() {
    // Horizontally centred on the window. Vertically, a bird 40 pixels tall would sit (52 − 40) /
    // 2 = 6 pixels from the top.
    m_bird->move((width() - m_bird->width()) / 2, (kHeaderHeight - m_bird->height()) / 2);
}

}  // namespace quorl::app
