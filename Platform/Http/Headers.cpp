/*
 * Case-insensitive lookup over the ordered field list. Every method scans the list from the start
 * and compares names with an ASCII-only lowering, so bytes outside A–Z must match exactly.
 */
#include "Platform/Http/Headers.h"

#include <algorithm>

namespace quorl::http {

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Strips only spaces and tabs, the optional whitespace around the elements of a comma-separated
// list.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

void Headers::add(std::string name, std::string value) {
    fields_.push_back({std::move(name), std::move(value)});
}

void Headers::set(std::string name, std::string value) {
    auto first = std::find_if(fields_.begin(), fields_.end(),
                              [&](const HeaderField& field) { return equalsIgnoringCase(field.name, name); });
    if (first == fields_.end()) {
        add(std::move(name), std::move(value));
        return;
    }
    // The first match keeps its position and its own spelling of the name and takes the new value;
    // later duplicates are removed. With fields A:1, B:2, a:3, set("A","x") leaves A:x, B:2.
    first->value = std::move(value);
    auto rest = std::remove_if(first + 1, fields_.end(), [&](const HeaderField& field) {
        return equalsIgnoringCase(field.name, name);
    });
    fields_.erase(rest, fields_.end());
}

void Headers::remove(std::string_view name) {
    std::erase_if(fields_, [&](const HeaderField& field) { return equalsIgnoringCase(field.name, name); });
}

std::optional<std::string_view> Headers::find(std::string_view name) const {
    for (const auto& field : fields_) {
        if (equalsIgnoringCase(field.name, name)) return std::string_view(field.value);
    }
    return std::nullopt;
}

bool Headers::hasToken(std::string_view name, std::string_view token) const {
    for (const auto& field : fields_) {
        if (!equalsIgnoringCase(field.name, name)) continue;
        std::string_view rest = field.value;
        // Splits on commas and trims each element. For "keep-alive, Upgrade" it checks
        // "keep-alive" and then "Upgrade", so hasToken("Connection", "upgrade") is true.
        while (!rest.empty()) {
            auto comma = rest.find(',');
            if (equalsIgnoringCase(trimmed(rest.substr(0, comma)), token)) return true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return false;
}

}  // namespace quorl::http
