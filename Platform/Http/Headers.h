// An ordered list of header fields. Names compare without regard to case; the order of fields is kept
// as given, because some answers promise it. Not thread-safe; a plain value.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::http {

struct HeaderField {
    std::string name;
    std::string value;
};

class Headers {
  public:
    Headers() = default;
    Headers(std::initializer_list<HeaderField> fields) : fields_(fields) {}

    void add(std::string name, std::string value);
    // Replaces every field of that name with one field, kept where the first one was.
    void set(std::string name, std::string value);
    void remove(std::string_view name);

    // The value of the first field of that name.
    std::optional<std::string_view> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name).has_value(); }
    // Whether any field of that name lists `token` among its comma-separated values (case-insensitive),
    // as in "Connection: keep-alive, Upgrade".
    bool hasToken(std::string_view name, std::string_view token) const;

    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }
    std::vector<HeaderField>::const_iterator begin() const { return fields_.begin(); }
    std::vector<HeaderField>::const_iterator end() const { return fields_.end(); }

  private:
    std::vector<HeaderField> fields_;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace quorl::http
