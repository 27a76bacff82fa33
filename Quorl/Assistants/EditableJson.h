// A JSON document to change in a few places and write back without disturbing the rest: members keep
// their order and numbers keep their text (2^64, 1.50 and 1e3 come back as written). Parsing is strict
// (RFC 8259, UTF-8, no comments) and refuses nesting deeper than 512 levels. A plain value; not
// thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorl::app {

class EditableJson {
  public:
    enum class Kind { null, boolean, number, string, array, object };

    static std::optional<EditableJson> parse(std::string_view text);
    static EditableJson object() { return EditableJson(Kind::object, {}); }
    static EditableJson array() { return EditableJson(Kind::array, {}); }
    // `text` must be valid UTF-8.
    static EditableJson string(std::string text) { return EditableJson(Kind::string, std::move(text)); }

    Kind kind() const { return kind_; }
    bool isObject() const { return kind_ == Kind::object; }
    // The string's value, or nullptr when this is not a string.
    const std::string* ifString() const { return kind_ == Kind::string ? &text_ : nullptr; }

    // The object's member with that key (the last one, as JSON readers take it, if the key repeats);
    // nullptr when there is none or this is not an object.
    EditableJson* member(std::string_view key);
    const EditableJson* member(std::string_view key) const;
    // Replaces the member's value where it stands (dropping any repeats), or appends it. Objects only.
    void set(std::string_view key, EditableJson value);
    // Removes every member with that key; whether there was one. Objects only.
    bool erase(std::string_view key);

    // Two-space indentation, one member or element per line, "/" and non-ASCII text unescaped.
    std::string pretty() const;

  private:
    friend class EditableJsonBuilder;

    EditableJson(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    void write(std::string& out, std::size_t indent) const;

    Kind kind_;
    std::string text_;  // a number's or literal's text, a string's value
    std::vector<EditableJson> items_;
    std::vector<std::pair<std::string, EditableJson>> members_;
};

}  // namespace quorl::app
