/*
 * Parses JSON into an EditableJson tree through nlohmann's SAX interface, edits object members by
 * key and prints the tree back. EditableJsonBuilder keeps a stack of unfinished containers and a
 * parallel stack of pending keys. Each finished value is attached to the innermost open container,
 * and the outermost one becomes the result once it closes. Printing walks the tree recursively and
 * writes each scalar's stored text unchanged.
 */
#include "Quorl/Assistants/EditableJson.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Quorl/Assistants/QuotedString.h"

namespace quorl::app {

// Builds the tree from the parser's events. The parser checks the syntax and UTF-8 and hands over each
// fraction or exponent number with its text; integers come as 64-bit values, which print back exactly.
class EditableJsonBuilder final : public nlohmann::json_sax<nlohmann::json> {
  public:
    // Checked before each container is pushed, so at most 512 containers are open at once; the
    // 513th start event returns false and the parse fails.
    static constexpr std::size_t kMaxDepth = 512;
    using Kind = EditableJson::Kind;

    // Set only when a value completes with no container open: either a top-level scalar, or the
    // outermost container when it closes.
    std::optional<EditableJson> result;

    bool null() override { return add(EditableJson(Kind::null, "null")); }
    bool boolean(bool value) override { return add(EditableJson(Kind::boolean, value ? "true" : "false")); }
    bool number_integer(number_integer_t value) override { return add(number(std::to_string(value))); }
    bool number_unsigned(number_unsigned_t value) override { return add(number(std::to_string(value))); }
    bool number_float(number_float_t, const string_t& text) override { return add(number(text)); }
    bool string(string_t& value) override { return add(EditableJson::string(std::move(value))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(EditableJson::object()); }
    // Keys stack up rather than overwrite each other: an object inside a member pushes its own
    // keys above the outer one, and the add that completes each member pops its key, so
    // {"a":{"b":1}} pops "b" before "a".
    bool key(string_t& key) override {
        keys_.push_back(std::move(key));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(EditableJson::array()); }
    bool end_array() override { return close(); }
    // Returning false stops the parse, so sax_parse returns false and parse() gives nullopt.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    static EditableJson number(std::string text) { return EditableJson(Kind::number, std::move(text)); }

    bool open(EditableJson container) {
        if (open_.size() >= kMaxDepth) return false;
        open_.push_back(std::move(container));
        return true;
    }

    // Relies on the parser sending an end event only for a container it started, so open_ is never
    // empty here.
    bool close() {
        EditableJson done = std::move(open_.back());
        open_.pop_back();
        return add(std::move(done));
    }

    bool add(EditableJson value) {
        if (open_.empty()) {
            result = std::move(value);
        } else if (open_.back().isObject()) {
            open_.back().members_.emplace_back(std::move(keys_.back()), std::move(value));
            keys_.pop_back();
        } else {
            open_.back().items_.push_back(std::move(value));
        }
        return true;
    }

    std::vector<EditableJson> open_;  // the containers being filled, outermost first
    std::vector<std::string> keys_;   // the key of each member whose value is being built
};

std::optional<EditableJson> EditableJson::parse(std::string_view text) {
    EditableJsonBuilder builder;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    return std::move(builder.result);
}

// Shares the const lookup; the cast only removes the const that this call added.
EditableJson* EditableJson::member(std::string_view key) {
    return const_cast<EditableJson*>(std::as_const(*this).member(key));
}

const EditableJson* EditableJson::member(std::string_view key) const {
    auto found =
        std::find_if(members_.rbegin(), members_.rend(), [&](const auto& m) { return m.first == key; });
    return found == members_.rend() ? nullptr : &found->second;
}

// Example: with members a, b, a, set("a", x) leaves a: x, b. The first a keeps its place and the
// later ones are removed.
void EditableJson::set(std::string_view key, EditableJson value) {
    auto first =
        std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m.first == key; });
    if (first == members_.end()) {
        members_.emplace_back(std::string(key), std::move(value));
        return;
    }
    first->second = std::move(value);
    members_.erase(std::remove_if(first + 1, members_.end(), [&](const auto& m) { return m.first == key; }),
                   members_.end());
}

bool EditableJson::erase(std::string_view key) {
    return std::erase_if(members_, [&](const auto& m) { return m.first == key; }) > 0;
}

std::string EditableJson::pretty() const {
    std::string out;
    write(out, 0);
    return out;
}

// An empty container prints as [] or {} on one line. Otherwise each element goes on its own line
// two spaces deeper, and the closing bracket returns to `indent`. So an object holding "a": [1] at
// indent 0 prints five lines: the brace, "a": [ at two spaces, 1 at four, ] at two, then the
// closing brace.
void EditableJson::write(std::string& out, std::size_t indent) const {
    switch (kind_) {
        case Kind::null:
        case Kind::boolean:
        case Kind::number:
            out += text_;
            return;
        case Kind::string:
            appendQuoted(out, text_);
            return;
        case Kind::array:
        case Kind::object:
            break;
    }
    const bool isArray = kind_ == Kind::array;
    const std::size_t count = isArray ? items_.size() : members_.size();
    out += isArray ? '[' : '{';
    for (std::size_t i = 0; i < count; ++i) {
        out += i == 0 ? "\n" : ",\n";
        out.append(indent + 2, ' ');
        if (isArray) {
            items_[i].write(out, indent + 2);
        } else {
            appendQuoted(out, members_[i].first);
            out += ": ";
            members_[i].second.write(out, indent + 2);
        }
    }
    if (count > 0) {
        out += '\n';
        out.append(indent, ' ');
    }
    out += isArray ? ']' : '}';
}

}  // namespace quorl::app
