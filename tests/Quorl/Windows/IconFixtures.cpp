#include "IconFixtures.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

namespace quorl::test {
namespace {

// The CRC-32 of PNG chunks (ISO 3309), bit by bit: fixtures are tiny.
quint32 crc32(const char* data, qsizetype size) {
    quint32 crc = 0xffffffffu;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= static_cast<quint8>(data[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace

QByteArray encoded(QSize size, const char* format, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray withDeclaredSize(QByteArray png, quint32 width, quint32 height) {
    // Signature (8), then the IHDR chunk: length (4), type (4), width (4), height (4), ... CRC at 29.
    constexpr qsizetype kType = 12;
    constexpr qsizetype kCrc = 29;
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    qToBigEndian(crc32(png.constData() + kType, kCrc - kType), png.data() + kCrc);
    return png;
}

}  // namespace quorl::test
