// What the pairing QR code holds: everything a phone needs to reach the hub, pin its certificate and
// pair. The QR content is the payload's compact JSON, unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlKit/Json/Codec.h"
#include "QuorlKit/Text/CanonicalText.h"

namespace quorl::kit {

struct PairingPayload {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string host;
    std::int64_t port = 0;
    std::string pairingToken;
    std::string certFingerprint;
    std::string macName;
    std::optional<std::string> macAddress;
    std::optional<std::string> macKind;

    // The bytes to draw as the QR code.
    Result<std::string, EncodeError> qrEncoded() const;
    // Reads QR bytes back; nothing beyond the JSON form is checked (any schemaVersion is kept).
    static Result<PairingPayload, DecodeError> fromQrData(std::string_view bytes);

    friend bool operator==(const PairingPayload& a, const PairingPayload& b) {
        return CanonicalText::equalFields(a, b, &PairingPayload::schemaVersion, &PairingPayload::host,
                                          &PairingPayload::port, &PairingPayload::pairingToken,
                                          &PairingPayload::certFingerprint, &PairingPayload::macName,
                                          &PairingPayload::macAddress, &PairingPayload::macKind);
    }
};

template <>
struct JsonCodec<PairingPayload> {
    static PairingPayload read(const JsonIn& in);
    static OrderedJson write(const PairingPayload& value);
};

}  // namespace quorl::kit
