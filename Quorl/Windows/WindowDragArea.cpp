#include "Quorl/Windows/WindowDragArea.h"

#include <QMouseEvent>
#include <QWindow>

namespace quorl::app {

WindowDragArea::WindowDragArea(QWidget* parent) : QWidget(parent) {}

void WindowDragArea::mousePressEvent(QMouseEvent* event) {
    // Other buttons go on to the widgets below (a context menu, say).
    if (event->button() != Qt::LeftButton) return event->ignore();
    event->accept();
    QWidget* top = window();
    // The window system moves the window itself where it can (X11 window managers, Wayland): it
    // knows the screens' edges and snapping. Where it cannot, follow the pointer here.
    if (QWindow* handle = top->windowHandle(); handle && handle->startSystemMove()) return;
    m_manualDrag = ManualDrag{top->pos(), event->globalPosition().toPoint()};
}

void WindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_manualDrag) return;
    window()->move(m_manualDrag->windowStart + event->globalPosition().toPoint() -
                   m_manualDrag->pointerStart);
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) m_manualDrag.reset();
}

}  // namespace quorl::app
