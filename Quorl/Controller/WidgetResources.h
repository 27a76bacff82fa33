// The built-in widgets' HTML documents, by resource name ("interactive-widget", "usage-widget" ...; the
// extension is always "html"). The real one reads the Qt resources under ":/widgets/"; a document
// that is missing or not UTF-8 gives nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorl::app {

class WidgetResources {
  public:
    virtual ~WidgetResources() = default;
    virtual std::optional<std::string> html(std::string_view resource) const = 0;
};

class QtWidgetResources final : public WidgetResources {
  public:
    std::optional<std::string> html(std::string_view resource) const override;
};

}  // namespace quorl::app
