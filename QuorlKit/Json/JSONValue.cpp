/*
 * Converts between JSONValue trees and the Json and OrderedJson types of the codec layer, and
 * defines JSONValue equality. read maps each Json type onto one JSONValue kind and recurses into
 * arrays and objects through the vector and map codecs, which reach read again for every element.
 * write walks the other way, kind by kind. Equality first requires the same kind, then compares
 * payloads, passing strings and object keys to CanonicalText::equal. parse and encoded are thin
 * wrappers over the generic decode and encode, which reach this codec.
 */
#include "QuorlKit/Json/JSONValue.h"

#include <algorithm>

#include "QuorlKit/Text/CanonicalText.h"

namespace quorl::kit {

JSONValue JsonCodec<JSONValue>::read(const JsonIn& in) {
    const Json& value = in.value();
    switch (value.type()) {
        case Json::value_t::null:
            return nullptr;
        case Json::value_t::boolean:
            return value.get<bool>();
        // All three number types collapse to double, so 3, 3u and 3.0 read as the same value and
        // write back through the double codec.
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return value.get<double>();
        case Json::value_t::string:
            return value.get<std::string>();
        case Json::value_t::array:
            return in.as<std::vector<JSONValue>>();
        case Json::value_t::object:
            return in.as<std::map<std::string, JSONValue>>();
        default:
            // Any other Json type is reported as corrupted data at this value's position.
            in.fail(DecodeError::Kind::dataCorrupted, "Value is not valid JSON");
    }
}

OrderedJson JsonCodec<JSONValue>::write(const JSONValue& value) {
    switch (value.kind()) {
        case JSONValue::Kind::boolean:
            return *value.ifBool();
        case JSONValue::Kind::number:
            return JsonCodec<double>::write(*value.ifNumber());
        case JSONValue::Kind::string:
            return *value.ifString();
        case JSONValue::Kind::array:
            return JsonCodec<JSONValue::Array>::write(*value.ifArray());
        case JSONValue::Kind::object:
            return JsonCodec<JSONValue::Object>::write(*value.ifObject());
        // Null breaks out so that the single return below yields a JSON null.
        case JSONValue::Kind::null:
            break;
    }
    return nullptr;
}

namespace {

bool objectsEqual(const JSONValue::Object& a, const JSONValue::Object& b) {
    // Maps with different member counts can never be equal, so this check skips the key-by-key
    // walk.
    if (a.size() != b.size()) return false;
    for (const auto& member : a) {
        // The exact lookup is the fast path; the fallback scan is linear in b and runs once for
        // every key not found exactly.
        auto match = b.find(member.first);
        if (match == b.end()) {  // perhaps the same key written in another, equivalent form
            match = std::find_if(b.begin(), b.end(), [&](const auto& other) {
                return CanonicalText::equal(other.first, member.first);
            });
        }
        // Member values compare through operator== below, so nested objects and arrays recurse.
        if (match == b.end() || !(match->second == member.second)) return false;
    }
    return true;
}

}  // namespace

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JSONValue::Kind::boolean:
            return *a.ifBool() == *b.ifBool();
        case JSONValue::Kind::number:
            return *a.ifNumber() == *b.ifNumber();
        case JSONValue::Kind::string:
            return CanonicalText::equal(*a.ifString(), *b.ifString());
        case JSONValue::Kind::array:
            // Vector equality compares lengths, then elements in order with this operator, so
            // [1,2] and [2,1] differ.
            return *a.ifArray() == *b.ifArray();
        case JSONValue::Kind::object:
            return objectsEqual(*a.ifObject(), *b.ifObject());
        case JSONValue::Kind::null:
            return true;
    }
    return false;
}

Result<JSONValue, DecodeError> JSONValue::parse(std::string_view text) {
    return decode<JSONValue>(text);
}

Result<std::string, EncodeError> JSONValue::encoded() const {
    return encode(*this);
}

}  // namespace quorl::kit
