#include "QuorlKit/Json/Codec.h"

#include <cmath>
#include <limits>

namespace quorl::kit {

namespace {

const char* typeName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "bool";
        case Json::value_t::string:
            return "string";
        case Json::value_t::array:
            return "array";
        case Json::value_t::object:
            return "object";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer";
        case Json::value_t::number_float:
            return "number";
        default:
            return "unknown";
    }
}

// Counts container nesting outside strings, so a hostile document is refused before the parser
// (and later the recursive codecs) ever descend into it.
bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > limit) return true;
                break;
            case ']':
            case '}':
                --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

// 2^63 as a double; every double below it (and at or above -2^63) converts to int64_t exactly.
constexpr double kTwoTo63 = 9223372036854775808.0;

}  // namespace

std::string joinPath(std::string_view parent, std::string_view child) {
    if (parent.empty()) return std::string(child);
    if (child.empty()) return std::string(parent);
    std::string path(parent);
    if (child.front() != '[') path += '.';
    path += child;
    return path;
}

void JsonIn::fail(DecodeError::Kind kind, std::string detail) const {
    throw DecodeFailure{DecodeError{kind, path_, std::move(detail)}};
}

void JsonIn::typeMismatch(std::string_view expected) const {
    fail(DecodeError::Kind::typeMismatch,
         "expected " + std::string(expected) + ", found " + typeName(value_));
}

void JsonIn::requireObject() const {
    if (!value_.is_object()) typeMismatch("object");
}

const Json* JsonIn::find(std::string_view key) const {
    requireObject();
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
}

std::string JsonIn::childPath(std::string_view key) const {
    return joinPath(path_, key);
}

JsonIn JsonIn::element(std::size_t index) const {
    return JsonIn(value_[index], joinPath(path_, "[" + std::to_string(index) + "]"));
}

std::string JsonCodec<std::string>::read(const JsonIn& in) {
    if (!in.value().is_string()) in.typeMismatch("string");
    return in.value().get_ref<const std::string&>();
}

bool JsonCodec<bool>::read(const JsonIn& in) {
    if (!in.value().is_boolean()) in.typeMismatch("bool");
    return in.value().get<bool>();
}

double JsonCodec<double>::read(const JsonIn& in) {
    if (!in.value().is_number()) in.typeMismatch("number");
    return in.value().get<double>();
}

OrderedJson JsonCodec<double>::write(double value) {
    if (!std::isfinite(value)) throw EncodeFailure{EncodeError{"", "number is not finite"}};
    // Whole numbers go out without a fraction ("5", not "5.0"), as long as a double holds them exactly.
    constexpr double kTwoTo53 = 9007199254740992.0;
    if (std::trunc(value) == value && std::fabs(value) <= kTwoTo53 && !(value == 0 && std::signbit(value))) {
        return OrderedJson(static_cast<std::int64_t>(value));
    }
    return OrderedJson(value);
}

std::int64_t JsonCodec<std::int64_t>::read(const JsonIn& in) {
    const Json& value = in.value();
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            in.fail(DecodeError::Kind::dataCorrupted,
                    "number " + value.dump() + " does not fit in a 64-bit integer");
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (std::trunc(number) != number || number < -kTwoTo63 || number >= kTwoTo63) {
            in.fail(DecodeError::Kind::dataCorrupted, "number " + value.dump() + " is not a 64-bit integer");
        }
        return static_cast<std::int64_t>(number);
    }
    in.typeMismatch("integer");
}

Result<Json, DecodeError> parseJson(std::string_view text) {
    if (nestsDeeperThan(text, kMaxJsonDepth)) {
        return DecodeError{DecodeError::Kind::dataCorrupted, "",
                           "JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
    }
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        return DecodeError{DecodeError::Kind::dataCorrupted, "", std::string("not valid JSON: ") + e.what()};
    }
}

Result<std::string, EncodeError> dumpJson(const OrderedJson& json) {
    try {
        // Strict: text that is not valid UTF-8 fails the write rather than going out mangled.
        return json.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
    } catch (const Json::exception& e) {
        return EncodeError{"", e.what()};
    }
}

}  // namespace quorl::kit
