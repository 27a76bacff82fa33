#include "Quorl/Controller/QrCode.h"

#include <qrencode.h>

#include <memory>

namespace quorl::app {

namespace {
struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
}  // namespace

std::optional<QrCode> QrCode::encode(std::string_view payload) {
    // Byte mode over the exact bytes: the JSON may hold any UTF-8, and the phone reads it back verbatim.
    std::unique_ptr<QRcode, QrFree> code(
        QRcode_encodeData(static_cast<int>(payload.size()),
                          reinterpret_cast<const unsigned char*>(payload.data()), 0, QR_ECLEVEL_M));
    if (!code || code->width <= 0) return std::nullopt;
    QrCode result{std::string(payload), code->width, {}};
    auto count = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    result.dark.reserve(count);
    for (std::size_t i = 0; i < count; ++i) result.dark.push_back(code->data[i] & 1);
    return result;
}

}  // namespace quorl::app
