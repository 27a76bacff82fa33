// Texts compared as Unicode text, the way the protocol's records, widget names and JSON values compare
// them: canonically equivalent strings are equal (a precomposed "é" and "e" followed by a combining
// acute accent), and order is by the code points of the composed form (NFC), so case still counts and
// "Z" comes before "a". Text that is not valid UTF-8 compares by its bytes. Stateless, thread-safe.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::kit::CanonicalText {

// The composed (NFC) form; text that is not valid UTF-8 unchanged.
std::string composed(std::string_view text);
bool equal(std::string_view a, std::string_view b);
bool less(std::string_view a, std::string_view b);

// Field-by-field equality of two records: texts, also inside optionals and lists, compare as above;
// every other field with its own ==.
//   return CanonicalText::equalFields(a, b, &PairRequest::pairingToken, &PairRequest::deviceId, ...);
inline bool fieldEqual(const std::string& a, const std::string& b) {
    return equal(a, b);
}
template <class T>
bool fieldEqual(const std::vector<T>& a, const std::vector<T>& b);
template <class T>
bool fieldEqual(const std::optional<T>& a, const std::optional<T>& b);
template <class T>
bool fieldEqual(const T& a, const T& b) {
    return a == b;
}
template <class T>
bool fieldEqual(const std::vector<T>& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const T& x, const T& y) { return fieldEqual(x, y); });
}
template <class T>
bool fieldEqual(const std::optional<T>& a, const std::optional<T>& b) {
    return a.has_value() == b.has_value() && (!a || fieldEqual(*a, *b));
}

template <class Record, class... Fields>
bool equalFields(const Record& a, const Record& b, Fields Record::*... fields) {
    return (fieldEqual(a.*fields, b.*fields) && ...);
}

}  // namespace quorl::kit::CanonicalText
