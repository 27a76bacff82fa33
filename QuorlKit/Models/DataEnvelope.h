// One live-data update of one widget: {"widgetId":..., "data": any JSON, "ts": seconds since 1970}.
#pragma once

#include <string>

#include "QuorlKit/Json/JSONValue.h"

namespace quorl::kit {

struct DataEnvelope {
    std::string widgetId;
    JSONValue data;
    double ts = 0;

    friend bool operator==(const DataEnvelope&, const DataEnvelope&) = default;
};

template <>
struct JsonCodec<DataEnvelope> {
    static DataEnvelope read(const JsonIn& in);
    static OrderedJson write(const DataEnvelope& value);
};

}  // namespace quorl::kit
