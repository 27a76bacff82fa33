// A drag handle for a window without a title bar: pressing the left button on it moves the window.
// The press is taken, not handed on to the widgets below. GUI thread only.
#pragma once

#include <QPoint>
#include <QWidget>
#include <optional>

namespace quorl::app {

class WindowDragArea : public QWidget {
    Q_OBJECT

  public:
    explicit WindowDragArea(QWidget* parent = nullptr);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // Where the window and the pointer were when a drag began that the window system did not take.
    struct ManualDrag {
        QPoint windowStart;
        QPoint pointerStart;
    };
    std::optional<ManualDrag> m_manualDrag;
};

}  // namespace quorl::app
