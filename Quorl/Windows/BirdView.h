// The bird in the accent colour, drawn at a height and scaled around its centre; the widget leaves
// room for the largest scale it is asked for. Takes no mouse events. GUI thread only.
#pragma once

#include <QWidget>

namespace quorl::app {

class BirdView : public QWidget {
    Q_OBJECT

  public:
    // height: of the bird at scale 1, in logical pixels; maxScale: the largest scale it will show.
    explicit BirdView(double height, double maxScale = 1, QWidget* parent = nullptr);

    double scale() const { return m_scale; }
    void setScale(double scale);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double m_height;
    double m_scale = 1;
};

}  // namespace quorl::app
