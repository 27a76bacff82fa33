// A paired phone in the window's strip: a 118 by 104 tile with the phone symbol, the phone's name on
// one line (cut short with an ellipsis when too long) and "Connected" with a green dot or "Away". The
// name comes from the phone: it is drawn as plain text with its control and direction characters
// escaped (outsideText), elided once per name and font rather than on every paint. The strip it lies
// in paints its shadow (paintTileShadow). GUI thread only.
#pragma once

#include <QWidget>

#include "Quorl/Windows/ElidedText.h"

class QPainter;

namespace quorl::app {

class DeviceTile : public QWidget {
    Q_OBJECT

  public:
    explicit DeviceTile(QWidget* parent = nullptr);

    static constexpr int kWidth = 118;
    static constexpr int kHeight = 104;
    static constexpr double kRadius = 14;

    const QString& name() const { return m_name; }
    void setName(const QString& name);
    bool isConnected() const { return m_connected; }
    void setConnected(bool connected);
    // The name as drawn, escaped and elided to the tile's width.
    const QString& shownName() const;
    // How often the name was elided, for tests.
    int nameElisions() const { return m_elided.elisions(); }
    // "Connected" or "Away".
    QString statusText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_name;
    QString m_escapedName;  // a bounded prefix of the name, escaped
    mutable ElidedText m_elided;
    bool m_connected = false;
};

// The shadow under a tile at this geometry, painted by the widget the tiles lie in.
void paintTileShadow(QPainter& painter, const QRect& tile);

}  // namespace quorl::app
