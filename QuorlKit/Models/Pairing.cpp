/*
 * JSON codecs for the pairing exchange: the pair request and its response, the stored pairing
 * record and the QR payload. qrEncoded and fromQrData go through the generic encode and decode,
 * which in turn call this file's PairingPayload codec. The key names in each write match those its
 * read expects.
 */
#include "QuorlKit/Models/Pairing.h"

#include "QuorlKit/Models/PairingPayload.h"

namespace quorl::kit {

PairRequest JsonCodec<PairRequest>::read(const JsonIn& in) {
    // All three keys are required strings; braced initialisation keeps PairRequest's field order.
    return {in.required<std::string>("pairingToken"), in.required<std::string>("deviceId"),
            in.required<std::string>("deviceName")};
}

OrderedJson JsonCodec<PairRequest>::write(const PairRequest& value) {
    return JsonObjectOut()
        .put("pairingToken", value.pairingToken)
        .put("deviceId", value.deviceId)
        .put("deviceName", value.deviceName)
        .take();
}

PairResponse JsonCodec<PairResponse>::read(const JsonIn& in) {
    return {in.required<std::string>("sessionToken"), in.required<std::string>("macName")};
}

OrderedJson JsonCodec<PairResponse>::write(const PairResponse& value) {
    return JsonObjectOut().put("sessionToken", value.sessionToken).put("macName", value.macName).take();
}

PairingRecord JsonCodec<PairingRecord>::read(const JsonIn& in) {
    // pairedAt is read as a double, so both whole and fractional numbers load.
    return {in.required<std::string>("deviceId"), in.required<std::string>("deviceName"),
            in.required<std::string>("sessionToken"), in.required<double>("pairedAt")};
}

OrderedJson JsonCodec<PairingRecord>::write(const PairingRecord& value) {
    return JsonObjectOut()
        .put("deviceId", value.deviceId)
        .put("deviceName", value.deviceName)
        .put("sessionToken", value.sessionToken)
        .put("pairedAt", value.pairedAt)
        .take();
}

// Serialises through JsonCodec<PairingPayload>::write below; when encoding fails, the Result
// carries an EncodeError instead of text.
Result<std::string, EncodeError> PairingPayload::qrEncoded() const {
    return encode(*this);
}

Result<PairingPayload, DecodeError> PairingPayload::fromQrData(std::string_view bytes) {
    // Decodes the scanned bytes as JSON text into a payload, or returns the DecodeError.
    return decode<PairingPayload>(bytes);
}

PairingPayload JsonCodec<PairingPayload>::read(const JsonIn& in) {
    // Designated initialisers must follow PairingPayload's declaration order and are evaluated as
    // written, so the required keys are read top to bottom. schemaVersion is only read here and is
    // not compared against any expected value.
    return {
        .schemaVersion = in.required<std::int64_t>("schemaVersion"),
        .host = in.required<std::string>("host"),
        .port = in.required<std::int64_t>("port"),
        .pairingToken = in.required<std::string>("pairingToken"),
        .certFingerprint = in.required<std::string>("certFingerprint"),
        .macName = in.required<std::string>("macName"),
        .macAddress = in.optional<std::string>("macAddress"),
        .macKind = in.optional<std::string>("macKind"),
    };
}

OrderedJson JsonCodec<PairingPayload>::write(const PairingPayload& value) {
    return JsonObjectOut()
        .put("schemaVersion", value.schemaVersion)
        .put("host", value.host)
        .put("port", value.port)
        .put("pairingToken", value.pairingToken)
        .put("certFingerprint", value.certFingerprint)
        .put("macName", value.macName)
        .putOptional("macAddress", value.macAddress)
        .putOptional("macKind", value.macKind)
        .take();
}

}  // namespace quorl::kit
