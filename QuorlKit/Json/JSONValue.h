// A JSON tree whose shape the system does not know: live data, pulses, action arguments. Numbers are
// doubles (integers above 2^53 round to the nearest double); objects are unordered maps, so equality
// ignores member order; a bool never equals a number; NaN equals nothing; texts compare as Unicode text.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorlKit/Json/Codec.h"

namespace quorl::kit {

class JSONValue {
  public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;
    enum class Kind { boolean, number, string, array, object, null };

    JSONValue() : value_(nullptr) {}
    JSONValue(bool value) : value_(value) {}
    JSONValue(double value) : value_(value) {}
    JSONValue(int value) : value_(static_cast<double>(value)) {}
    JSONValue(std::string value) : value_(std::move(value)) {}
    JSONValue(const char* value) : value_(std::string(value)) {}
    JSONValue(Array value) : value_(std::move(value)) {}
    JSONValue(Object value) : value_(std::move(value)) {}
    JSONValue(std::nullptr_t) : value_(nullptr) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // The payload when the value is of that kind, else nullptr.
    const bool* ifBool() const { return std::get_if<bool>(&value_); }
    const double* ifNumber() const { return std::get_if<double>(&value_); }
    const std::string* ifString() const { return std::get_if<std::string>(&value_); }
    const Array* ifArray() const { return std::get_if<Array>(&value_); }
    const Object* ifObject() const { return std::get_if<Object>(&value_); }

    // Same kind and equal payloads: strings and object keys as Unicode text (canonically equivalent
    // texts are equal), numbers as doubles (NaN equals nothing, 0 equals -0), arrays in order.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

    // Parses a whole JSON document.
    static Result<JSONValue, DecodeError> parse(std::string_view text);
    // Compact JSON text; fails on a non-finite number.
    Result<std::string, EncodeError> encoded() const;

  private:
    std::variant<bool, double, std::string, Array, Object, std::nullptr_t> value_;
};

template <>
inline constexpr bool kJsonAcceptsNull<JSONValue> = true;

template <>
struct JsonCodec<JSONValue> {
    static JSONValue read(const JsonIn& in);
    static OrderedJson write(const JSONValue& value);
};

}  // namespace quorl::kit
