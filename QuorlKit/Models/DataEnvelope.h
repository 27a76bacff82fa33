// One live-data update of one widget: {"widgetId":..., "data": any JSON, "ts": seconds since 1970}.
#pragma once

#include <string>

#include "QuorlKit/Json/JSONValue.h"
#include "QuorlKit/Text/CanonicalText.h"

namespace quorl::kit {

struct DataEnvelope {
    std::string widgetId;
    JSONValue data;
    double ts = 0;

    friend bool operator==(const DataEnvelope& a, const DataEnvelope& b) {
        return CanonicalText::equalFields(a, b, &DataEnvelope::widgetId, &DataEnvelope::data,
                                          &DataEnvelope::ts);
    }
};

template <>
struct JsonCodec<DataEnvelope> {
    static DataEnvelope read(const JsonIn& in);
    static OrderedJson write(const DataEnvelope& value);
};

}  // namespace quorl::kit
