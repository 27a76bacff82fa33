// The window's background: the theme's background colour with the wood grain over it. It takes no
// mouse events, so lay it behind the content as a sibling; clicks reach whatever lies under it.
// GUI thread only.
#pragma once

#include <QPixmap>
#include <QWidget>

class QPainter;

namespace quorl::app {

// The background colour with the grain over it, for a canvas of this size.
void paintBackground(QPainter& painter, QSizeF size, const QPalette& palette);

class QuorlBackground : public QWidget {
    Q_OBJECT

  public:
    explicit QuorlBackground(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void renderCache(qreal ratio);

    // The picture at the current size, palette and pixel ratio; dropped when any of them changes.
    QPixmap m_cache;
};

}  // namespace quorl::app
