// The pairing exchange: the body of POST /pair, its answer, and the hub's record of a paired phone.
#pragma once

#include <string>

#include "QuorlKit/Json/Codec.h"
#include "QuorlKit/Text/CanonicalText.h"

namespace quorl::kit {

// The body a phone sends with POST /pair. Equality goes through CanonicalText::equalFields over
// the members listed there, so a member added later is ignored by == unless it is also added to
// that list.
struct PairRequest {
    std::string pairingToken;
    std::string deviceId;
    std::string deviceName;

    friend bool operator==(const PairRequest& a, const PairRequest& b) {
        return CanonicalText::equalFields(a, b, &PairRequest::pairingToken, &PairRequest::deviceId,
                                          &PairRequest::deviceName);
    }
};

// The hub's answer to a successful pairing. As with the other models here, == compares only the
// members passed to CanonicalText::equalFields.
struct PairResponse {
    std::string sessionToken;
    std::string macName;

    friend bool operator==(const PairResponse& a, const PairResponse& b) {
        return CanonicalText::equalFields(a, b, &PairResponse::sessionToken, &PairResponse::macName);
    }
};

// id() makes deviceId the record's key, so records for the same device share an identity even when
// name, token or pairedAt differ. Equality still compares all four members, pairedAt included, so
// a re-pairing of the same device is a different value.
struct PairingRecord {
    std::string deviceId;  // the record's identity
    std::string deviceName;
    std::string sessionToken;
    // Zero until set.
    double pairedAt = 0;

    // Returned by reference, so it is valid only as long as the record itself.
    const std::string& id() const { return deviceId; }
    friend bool operator==(const PairingRecord& a, const PairingRecord& b) {
        return CanonicalText::equalFields(a, b, &PairingRecord::deviceId, &PairingRecord::deviceName,
                                          &PairingRecord::sessionToken, &PairingRecord::pairedAt);
    }
};

template <>
struct JsonCodec<PairRequest> {
    static PairRequest read(const JsonIn& in);
    static OrderedJson write(const PairRequest& value);
};

template <>
struct JsonCodec<PairResponse> {
    static PairResponse read(const JsonIn& in);
    static OrderedJson write(const PairResponse& value);
};

template <>
struct JsonCodec<PairingRecord> {
    static PairingRecord read(const JsonIn& in);
    static OrderedJson write(const PairingRecord& value);
};

}  // namespace quorl::kit
