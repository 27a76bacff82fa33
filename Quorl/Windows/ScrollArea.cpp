#include "Quorl/Windows/ScrollArea.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace quorl::app {
namespace {

// A grey that reads on both the light and the dark background.
constexpr auto kThinScrollBar =
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
    "QScrollBar::handle:vertical { background: rgba(128, 120, 110, 110); border-radius: 4px;"
    " min-height: 28px; }"
    "QScrollBar::handle:vertical:hover { background: rgba(128, 120, 110, 170); }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

}  // namespace

ScrollArea::ScrollArea(Qt::Orientation orientation, QWidget* parent)
    : QScrollArea(parent), m_orientation(orientation) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (orientation == Qt::Horizontal) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        verticalScrollBar()->setStyleSheet(QLatin1String(kThinScrollBar));
    }
}

void ScrollArea::setContent(QWidget* content) {
    setWidget(content);
    // setWidget turns the content's fill on; the background beneath is to show through.
    content->setAutoFillBackground(false);
}

void ScrollArea::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (m_orientation == Qt::Horizontal && delta.x() == 0 && delta.y() != 0) {
        QScrollBar* bar = horizontalScrollBar();
        // One notch of the wheel (120) moves about as far as a notch scrolls a list.
        bar->setValue(bar->value() - delta.y() * bar->singleStep() * 3 / 120);
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

}  // namespace quorl::app
