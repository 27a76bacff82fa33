// The last tile of the device strip: a dashed outline with a plus and "Pair"; a click anywhere on its
// 118 by 104 rectangle starts pairing another phone. GUI thread only.
#pragma once

#include <QAbstractButton>

namespace quorl::app {

class AddDeviceTile : public QAbstractButton {
    Q_OBJECT

  public:
    explicit AddDeviceTile(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The whole rectangle is the target, not only what is drawn.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace quorl::app
