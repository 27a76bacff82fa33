#include "QuorlKit/Json/Codec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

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

// What the decimal text of a JSON number denotes, judged on the text itself: a double may round
// a fraction ("1500.0000000000000001", "4503599627370496.5") or an out-of-range integer
// ("-9223372036854775809") to a whole number in range, so the integer rule cannot be checked on it.
struct NumberText {
    std::optional<std::int64_t> integer;  // the value, when the text is an integer that fits 64 bits
    bool nonZeroDigits = false;           // some digit is not 0 (a double of 0 then means underflow)
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

NumberText readNumberText(std::string_view text) {
    NumberText result;
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    std::string digits;         // every digit of the integer part and the fraction
    std::int64_t exponent = 0;  // value = digits * 10^exponent
    for (; i < text.size() && isDigit(text[i]); ++i) digits += text[i];
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i, --exponent) digits += text[i];
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
        std::int64_t written = 0;  // capped: only whether it is far beyond 19 digits matters
        for (; i < text.size() && isDigit(text[i]); ++i) {
            written = std::min<std::int64_t>(written * 10 + (text[i] - '0'), 1'000'000'000);
        }
        exponent += exponentNegative ? -written : written;
    }
    if (i != text.size() || digits.empty()) return result;  // not number text (the lexer never passes such)

    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) {  // zero; "-0.0" stays a double so that its sign survives
        if (!negative) result.integer = 0;
        return result;
    }
    result.nonZeroDigits = true;
    const auto last = digits.find_last_not_of('0');
    exponent += static_cast<std::int64_t>(digits.size() - 1 - last);
    digits = digits.substr(first, last + 1 - first);
    // A fraction, or 10^19 and more (beyond every 64-bit integer): not an integer in range.
    if (exponent < 0 || static_cast<std::int64_t>(digits.size()) + exponent > 19) return result;
    std::uint64_t magnitude = 0;  // below 10^19 < 2^64: no overflow
    for (char digit : digits) magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit - '0');
    for (std::int64_t k = 0; k < exponent; ++k) magnitude *= 10;
    constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;
    if (negative ? magnitude > kMaxMagnitude : magnitude >= kMaxMagnitude) return result;
    result.integer = magnitude == kMaxMagnitude ? std::numeric_limits<std::int64_t>::min()
                     : negative                 ? -static_cast<std::int64_t>(magnitude)
                                                : static_cast<std::int64_t>(magnitude);
    return result;
}

// nlohmann's DOM builder with two strict rules added: nesting deeper than kMaxJsonDepth stops the
// parse (nlohmann's parser is iterative, so the depth is refused before anything recurses into it),
// and a number whose text is an integer that fits 64 bits is stored as an integer even when written
// with a fraction or an exponent ("1500.0", "1.5e3"). Every other number is stored as a double, so
// an integer field can refuse every double it meets (except the -0.0 of "-0.0").
class StrictDomBuilder {
  public:
    explicit StrictDomBuilder(Json& root) : dom_(root, /*allow_exceptions=*/true) {}

    bool tooDeep() const { return tooDeep_; }

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        NumberText number = readNumberText(text);
        if (number.integer) return dom_.number_integer(*number.integer);
        // A non-zero number that underflowed to zero is not "-0.0": drop the sign, so that no
        // integer field takes it for zero.
        if (value == 0 && number.nonZeroDigits) value = 0.0;
        return dom_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }
    bool start_object(std::size_t size) { return enter() && dom_.start_object(size); }
    bool key(Json::string_t& value) { return dom_.key(value); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t size) { return enter() && dom_.start_array(size); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return dom_.parse_error(position, token, error);  // throws the error
    }

  private:
    bool enter() {
        if (++depth_ <= kMaxJsonDepth) return true;
        tooDeep_ = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    int depth_ = 0;
    bool tooDeep_ = false;
};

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
    if (value.is_number_unsigned()) {
        auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            in.fail(DecodeError::Kind::dataCorrupted,
                    "number " + value.dump() + " does not fit in a 64-bit integer");
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // parseJson stores every number whose text is an integer in range as an integer; what is
        // left is a fraction, a number beyond 64 bits, or the -0.0 of "-0.0".
        double number = value.get<double>();
        if (number == 0 && std::signbit(number)) return 0;
        in.fail(DecodeError::Kind::dataCorrupted, "number " + value.dump() + " is not a 64-bit integer");
    }
    in.typeMismatch("integer");
}

Result<Json, DecodeError> parseJson(std::string_view text) {
    Json result;
    StrictDomBuilder builder(result);
    try {
        if (Json::sax_parse(text, &builder)) return result;
    } catch (const Json::exception& e) {
        return DecodeError{DecodeError::Kind::dataCorrupted, "", std::string("not valid JSON: ") + e.what()};
    }
    if (builder.tooDeep()) {
        return DecodeError{DecodeError::Kind::dataCorrupted, "",
                           "JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
    }
    return DecodeError{DecodeError::Kind::dataCorrupted, "", "not valid JSON"};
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
