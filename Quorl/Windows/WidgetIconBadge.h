// A widget's icon in a 24 by 24 square: its symbol, its emoji or its PNG image, with a placeholder
// symbol when there is no icon or the PNG is not (yet) at hand. The badge does not fetch PNG bytes
// itself: it asks through pngWanted and decodes what setPngBytes hands it. GUI thread only.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

#include "Quorl/Windows/BadgeContent.h"
#include "QuorlKit/Models/WidgetIcon.h"

namespace quorl::app {

class WidgetIconBadge : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSide = 24;

    explicit WidgetIconBadge(QWidget* parent = nullptr);

    const std::optional<kit::WidgetIcon>& icon() const { return m_icon; }
    // Shows another icon; the same icon again changes nothing. A PNG icon whose image is not decoded
    // yet emits pngWanted with its value, and the previous PNG image (or the "photo" symbol) stays
    // until the bytes come. Any other icon drops the decoded image at once.
    void setIcon(std::optional<kit::WidgetIcon> icon);

    // The bytes of the PNG icon with this value, or nothing when the store holds none. Bytes for a
    // value the badge no longer shows are discarded, so a load that finishes after the icon changed
    // does nothing. Bytes that do not decode (see decodeIconPng) leave the "photo" symbol.
    void setPngBytes(const QString& value, const std::optional<QByteArray>& bytes);

    BadgeContent content() const { return badgeContent(m_icon, !m_image.isNull()); }

  Q_SIGNALS:
    void pngWanted(const QString& value);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool showsPng(const QString& value) const;
    void paintImage(QPainter& painter, double inset);

    std::optional<kit::WidgetIcon> m_icon;
    QImage m_image;        // the decoded PNG, at its own size
    QString m_imageValue;  // the icon value it was decoded from
    QImage m_scaled;       // m_image scaled for the screen, made on first paint
};

}  // namespace quorl::app
