/*
 * Shows a widget's icon in a fixed square and leaves the fetching of PNG bytes to its owner.
 * setIcon stores the icon and, for a PNG not yet decoded, emits pngWanted. setPngBytes accepts
 * bytes only for the value still shown, decodes them and clears the scaled copy. paintEvent asks
 * badgeContent what to show and draws a symbol, text or image in the palette's foreground colour
 * for that tone. The scaled image is cached and made again only when the target pixel size
 * changes.
 */
#include "Quorl/Windows/WidgetIconBadge.h"

#include <QPainter>

#include "Quorl/Windows/IconImage.h"
#include "Quorl/Windows/Symbol.h"

namespace quorl::app {

WidgetIconBadge::WidgetIconBadge(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSide, kSide);
}

void WidgetIconBadge::setIcon(std::optional<kit::WidgetIcon> icon) {
    if (icon == m_icon) return;
    m_icon = std::move(icon);
    // The repaint is queued before both exits, so a non-PNG icon is redrawn too.
    update();
    if (!m_icon || m_icon->kind != kit::WidgetIcon::Kind::png) {
        // The scaled copy is cleared with the image, so no stale picture can be drawn later.
        m_image = m_scaled = QImage();
        m_imageValue.clear();
        return;
    }
    const QString value = QString::fromStdString(m_icon->value);
    // No request is made when the image already decoded is for this value; otherwise the old image
    // stays until the bytes arrive.
    if (m_image.isNull() || value != m_imageValue) Q_EMIT pngWanted(value);
}

void WidgetIconBadge::setPngBytes(const QString& value, const std::optional<QByteArray>& bytes) {
    if (!showsPng(value)) return;
    // Absent bytes and failed decoding both leave a null image, which badgeContent treats as no
    // image.
    std::optional<QImage> decoded = bytes ? decodeIconPng(*bytes) : std::nullopt;
    m_image = decoded ? std::move(*decoded) : QImage();
    m_imageValue = value;
    // Clearing the scaled copy makes the next paint scale the new image.
    m_scaled = QImage();
    update();
}

bool WidgetIconBadge::showsPng(const QString& value) const {
    return m_icon && m_icon->kind == kit::WidgetIcon::Kind::png &&
           QString::fromStdString(m_icon->value) == value;
}

void WidgetIconBadge::paintEvent(QPaintEvent*) {
    const BadgeContent shown = content();
    QPainter painter(this);
    const QColor colour = Theme::foreground(palette(), shown.tone);
    switch (shown.kind) {
        case BadgeContent::Kind::symbol:
            paintSymbol(painter, rect(), shown.value.toStdString(), shown.size, colour);
            break;
        case BadgeContent::Kind::text: {
            QFont font = this->font();
            // The size is truncated to whole pixels.
            font.setPixelSize(static_cast<int>(shown.size));
            painter.setFont(font);
            painter.setPen(colour);
            // drawText never reads markup: the emoji is shown as the text it is.
            painter.drawText(rect(), Qt::AlignCenter, shown.value);
            break;
        }
        case BadgeContent::Kind::image:
            paintImage(painter, shown.size);
            break;
    }
}

void WidgetIconBadge::paintImage(QPainter& painter, double inset) {
    // shown.size is used as an inset on each side: an inset of 2 leaves a 20 by 20 box.
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Worked example: a 100 by 50 image in a 20 by 20 box fits as 20 by 10, centred from y 7 to
    // 17.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    const qreal ratio = devicePixelRatioF();
    // At ratio 2, 20 by 10 becomes 40 by 20 device pixels; expandedTo keeps at least 1 by 1 for a
    // very thin fit.
    const QSize pixels = (fitted * ratio).toSize().expandedTo(QSize(1, 1));
    // Scale once per image and pixel ratio, with a proper filter; a large source would alias if the
    // painter shrank it on every repaint.
    if (m_scaled.isNull() || m_scaled.size() != pixels) {
        // The aspect ratio is ignored here because pixels was already fitted to it above.
        m_scaled = m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_scaled);
}

}  // namespace quorl::app
