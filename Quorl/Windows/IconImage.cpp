#include "Quorl/Windows/IconImage.h"

#include <QBuffer>
#include <QImageReader>

namespace quorl::app {
namespace {

// The decoder's own cap on one image's memory, in MiB: a second guard should the declared size lie.
constexpr int kAllocationLimitMiB = 8;

}  // namespace

std::optional<QImage> decodeIconPng(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer, "png");
    // Never hand outside bytes to another image plugin because of what they look like.
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(kAllocationLimitMiB);
    if (!reader.canRead()) return std::nullopt;
    const QSize declared = reader.size();
    if (declared.isEmpty() || qint64(declared.width()) * declared.height() > kMaxIconPixels)
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    return image;
}

}  // namespace quorl::app
