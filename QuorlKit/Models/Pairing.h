// The pairing exchange: the body of POST /pair, its answer, and the hub's record of a paired phone.
#pragma once

#include <string>

#include "QuorlKit/Json/Codec.h"

namespace quorl::kit {

struct PairRequest {
    std::string pairingToken;
    std::string deviceId;
    std::string deviceName;

    friend bool operator==(const PairRequest&, const PairRequest&) = default;
};

struct PairResponse {
    std::string sessionToken;
    std::string macName;

    friend bool operator==(const PairResponse&, const PairResponse&) = default;
};

struct PairingRecord {
    std::string deviceId;  // the record's identity
    std::string deviceName;
    std::string sessionToken;
    double pairedAt = 0;

    const std::string& id() const { return deviceId; }
    friend bool operator==(const PairingRecord&, const PairingRecord&) = default;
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
