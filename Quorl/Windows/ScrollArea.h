// A scroll area for content laid on the window's background: no frame, no fill of its own, a thin
// overlay-like scroll bar where one is wanted. A horizontal one scrolls sideways with the ordinary
// mouse wheel too. GUI thread only.
#pragma once

#include <QScrollArea>

namespace quorl::app {

class ScrollArea : public QScrollArea {
    Q_OBJECT

  public:
    // orientation: the direction it scrolls. A horizontal one shows no scroll bar.
    explicit ScrollArea(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Takes ownership of content, which must have a layout.
    void setContent(QWidget* content);

  protected:
    void wheelEvent(QWheelEvent* event) override;

  private:
    Qt::Orientation m_orientation;
};

}  // namespace quorl::app
