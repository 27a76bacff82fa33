// A widget that counts the mouse presses that reach it, to show which widget a click lands on.
#pragma once

#include <QMouseEvent>
#include <QWidget>

namespace quorl::test {

class PressCounter : public QWidget {
  public:
    using QWidget::QWidget;
    int presses = 0;

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

}  // namespace quorl::test
