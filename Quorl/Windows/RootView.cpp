#include "Quorl/Windows/RootView.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Quorl/Controller/HubController.h"
#include "Quorl/Windows/BirdBeatView.h"
#include "Quorl/Windows/QuorlBackground.h"
#include "Quorl/Windows/SequentialFade.h"
#include "Quorl/Windows/Theme.h"
#include "Quorl/Windows/WindowDragArea.h"

namespace quorl::app {
namespace {

constexpr double kFadeLeg = 0.3;
constexpr double kLineOpacity = 0.7;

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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(new GrainLine(this));
    const bool paired = !m_hub.pairedDevices().empty();
    m_body = new SequentialFade<bool>(
        paired, kFadeLeg, [this](bool key) { return makeBody(key); }, m_clock, this);
    layout->addWidget(m_body, 1);

    // Over everything but the sheets, so its rings spread over the line and the body.
    m_bird = new BirdBeatView(m_clock, this);
    m_bird->raise();
    connect(&m_hub, &HubController::birdBeatChanged, m_bird, &BirdBeatView::beat);
    connect(&m_hub, &HubController::pairedDevicesChanged, this,
            [this] { static_cast<SequentialFade<bool>*>(m_body)->setKey(!m_hub.pairedDevices().empty()); });
}

RootView::~RootView() = default;

bool RootView::isPairingSheetShown() const {
    return false;
}

void RootView::setPairingSheetShown(bool) {}

bool RootView::isGalleryShown() const {
    return false;
}

void RootView::setGalleryShown(bool) {}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
    m_background->lower();
    placeBird();
}

QWidget* RootView::makeHeader() {
    auto* header = new WindowDragArea(this);
    header->setFixedHeight(kHeaderHeight);
    return header;
}

QWidget* RootView::makeBody(bool) {
    return new QWidget;
}

void RootView::placeBird() {
    m_bird->move((width() - m_bird->width()) / 2, (kHeaderHeight - m_bird->height()) / 2);
}

}  // namespace quorl::app
