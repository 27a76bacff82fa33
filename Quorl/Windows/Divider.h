// A one-pixel separator line across its width, at an opacity. GUI thread only.
#pragma once

#include <QWidget>

namespace quorl::app {

class Divider : public QWidget {
    Q_OBJECT

  public:
    explicit Divider(double opacity = 1, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double m_opacity;
};

}  // namespace quorl::app
