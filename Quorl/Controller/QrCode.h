// The pairing QR code as a value: the bytes it holds and its module matrix (error correction level M),
// free of any image type so the controller stays without a GUI. renderQrCode (QrImage.h) draws it.
#pragma once

#include <QMetaType>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::app {

struct QrCode {
    std::string payload;             // the bytes encoded
    int width = 0;                   // modules per side
    std::vector<std::uint8_t> dark;  // width * width entries, row by row; 1 for a dark module

    bool isNull() const { return width == 0; }
    bool isDark(int x, int y) const { return dark[static_cast<std::size_t>(y * width + x)] != 0; }

    // Nothing when the bytes do not fit in a QR code.
    static std::optional<QrCode> encode(std::string_view payload);

    friend bool operator==(const QrCode&, const QrCode&) = default;
};

}  // namespace quorl::app

Q_DECLARE_METATYPE(quorl::app::QrCode)
