// The one strict JSON codec behind every record of the system.
//
// Reading: a missing, null or wrongly typed required key fails the record (and everything containing
// it); a missing or null optional is absent; unknown keys are ignored; integers must be integral and
// fit in 64 bits, judged on the number's text (nlohmann would truncate 1500.5 and wrap 2^63 silently,
// and a double rounds 1500.0000000000000001 to 1500); nesting deeper than kMaxJsonDepth is refused
// while parsing, before anything recurses into the tree. Writing: keys in declaration order, absent
// optionals omitted (never null), and a non-finite number fails the write instead of becoming null.
//
// A record T opts in by specialising JsonCodec<T> with `static T read(const JsonIn&)` and
// `static OrderedJson write(const T&)`. Both may throw the internal failures below; the public entry points
// (parseJson, decode, decodeJson, encode, encodeJson) catch them and return a Result.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorlKit/Json/Errors.h"
#include "QuorlKit/Json/Result.h"

namespace quorl::kit {

// Parsed documents use sorted maps (logarithmic look-up: an object with 100,000 keys must not take
// quadratic time); written documents keep the order in which the writer put the keys.
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

inline constexpr int kMaxJsonDepth = 512;

template <class T>
struct JsonCodec;

// Whether a required key may hold null (only JSONValue reads null as a value of its own).
template <class T>
inline constexpr bool kJsonAcceptsNull = false;

// Thrown inside codecs; never escapes the public entry points.
struct DecodeFailure {
    DecodeError error;
};
struct EncodeFailure {
    EncodeError error;
};

// "a" + "b" -> "a.b", "a" + "[0]" -> "a[0]", "" + "b" -> "b".
std::string joinPath(std::string_view parent, std::string_view child);

// A read position: a JSON value and its coding path.
class JsonIn {
  public:
    JsonIn(const Json& value, std::string path) : value_(value), path_(std::move(path)) {}

    const Json& value() const { return value_; }
    const std::string& path() const { return path_; }

    [[noreturn]] void fail(DecodeError::Kind kind, std::string detail) const;
    [[noreturn]] void typeMismatch(std::string_view expected) const;
    void requireObject() const;

    template <class T>
    T as() const {
        return JsonCodec<T>::read(*this);
    }

    template <class T>
    T required(std::string_view key) const {
        const Json* member = find(key);
        if (!member) fail(DecodeError::Kind::keyNotFound, "no value for key \"" + std::string(key) + "\"");
        JsonIn child(*member, childPath(key));
        if (member->is_null() && !kJsonAcceptsNull<T>) {
            child.fail(DecodeError::Kind::valueNotFound, "expected a value, found null");
        }
        return JsonCodec<T>::read(child);
    }

    template <class T>
    std::optional<T> optional(std::string_view key) const {
        const Json* member = find(key);
        if (!member || member->is_null()) return std::nullopt;
        return JsonCodec<T>::read(JsonIn(*member, childPath(key)));
    }

    JsonIn element(std::size_t index) const;

  private:
    const Json* find(std::string_view key) const;  // requires an object
    std::string childPath(std::string_view key) const;

    const Json& value_;
    std::string path_;
};

// Builds one JSON object, keys in the order they are put. Callers put each key once (record fields,
// map keys), so members are appended without the ordered map's linear duplicate search.
class JsonObjectOut {
  public:
    template <class T>
    JsonObjectOut& put(std::string_view key, const T& value) {
        members().emplace_back(std::string(key), writeMember(key, value));
        return *this;
    }

    template <class T>
    JsonObjectOut& putOptional(std::string_view key, const std::optional<T>& value) {
        if (value) put(key, *value);
        return *this;
    }

    OrderedJson take() { return std::move(object_); }

  private:
    template <class T>
    static OrderedJson writeMember(std::string_view key, const T& value) {
        try {
            return JsonCodec<T>::write(value);
        } catch (EncodeFailure& failure) {
            failure.error.path = joinPath(key, failure.error.path);
            throw;
        }
    }

    std::vector<std::pair<const std::string, OrderedJson>>& members() {
        return object_.get_ref<OrderedJson::object_t&>();
    }

    OrderedJson object_ = OrderedJson::object();
};

// Primitive codecs.

template <>
struct JsonCodec<std::string> {
    static std::string read(const JsonIn& in);
    static OrderedJson write(const std::string& value) { return OrderedJson(value); }
};

template <>
struct JsonCodec<bool> {
    static bool read(const JsonIn& in);
    static OrderedJson write(bool value) { return OrderedJson(value); }
};

template <>
struct JsonCodec<double> {
    static double read(const JsonIn& in);
    static OrderedJson write(double value);  // throws EncodeFailure for NaN and infinities
};

template <>
struct JsonCodec<std::int64_t> {
    static std::int64_t read(const JsonIn& in);
    static OrderedJson write(std::int64_t value) { return OrderedJson(value); }
};

template <class T>
struct JsonCodec<std::vector<T>> {
    static std::vector<T> read(const JsonIn& in) {
        if (!in.value().is_array()) in.typeMismatch("array");
        std::vector<T> result;
        result.reserve(in.value().size());
        for (std::size_t i = 0; i < in.value().size(); ++i) {
            JsonIn element = in.element(i);
            if (element.value().is_null() && !kJsonAcceptsNull<T>) {
                element.fail(DecodeError::Kind::valueNotFound, "expected a value, found null");
            }
            result.push_back(JsonCodec<T>::read(element));
        }
        return result;
    }
    static OrderedJson write(const std::vector<T>& values) {
        OrderedJson array = OrderedJson::array();
        for (std::size_t i = 0; i < values.size(); ++i) {
            try {
                array.push_back(JsonCodec<T>::write(values[i]));
            } catch (EncodeFailure& failure) {
                failure.error.path = joinPath("[" + std::to_string(i) + "]", failure.error.path);
                throw;
            }
        }
        return array;
    }
};

template <class T>
struct JsonCodec<std::map<std::string, T>> {
    static std::map<std::string, T> read(const JsonIn& in) {
        in.requireObject();
        std::map<std::string, T> result;
        for (const auto& [key, member] : in.value().items()) {
            JsonIn child(member, joinPath(in.path(), key));
            if (member.is_null() && !kJsonAcceptsNull<T>) {
                child.fail(DecodeError::Kind::valueNotFound, "expected a value, found null");
            }
            result.emplace_hint(result.end(), key, JsonCodec<T>::read(child));  // members come sorted
        }
        return result;
    }
    static OrderedJson write(const std::map<std::string, T>& values) {
        JsonObjectOut out;
        for (const auto& [key, value] : values) out.put(key, value);
        return out.take();
    }
};

// Parses one complete JSON document. Syntax errors, invalid UTF-8, trailing text and nesting deeper
// than kMaxJsonDepth are dataCorrupted errors. A number whose text is an integer that fits 64 bits is
// stored as an integer, however it is written ("1500", "1500.0", "1.5e3"); every other number as a
// double. The integer codec relies on this, so decodeJson expects a tree made here: a hand-built
// double is never taken for an integer (except -0.0).
Result<Json, DecodeError> parseJson(std::string_view text);

// Serialises a tree compactly. Fails on a non-finite number or text that is not valid UTF-8.
Result<std::string, EncodeError> dumpJson(const OrderedJson& json);

template <class T>
Result<T, DecodeError> decodeJson(const Json& json) {
    try {
        return JsonCodec<T>::read(JsonIn(json, ""));
    } catch (DecodeFailure& failure) {
        return std::move(failure.error);
    }
}

template <class T>
Result<T, DecodeError> decode(std::string_view text) {
    auto json = parseJson(text);
    if (!json) return json.error();
    return decodeJson<T>(*json);
}

template <class T>
Result<OrderedJson, EncodeError> encodeJson(const T& value) {
    try {
        return JsonCodec<T>::write(value);
    } catch (EncodeFailure& failure) {
        return std::move(failure.error);
    }
}

// Compact JSON text of a record.
template <class T>
Result<std::string, EncodeError> encode(const T& value) {
    auto json = encodeJson(value);
    if (!json) return json.error();
    return dumpJson(*json);
}

}  // namespace quorl::kit
