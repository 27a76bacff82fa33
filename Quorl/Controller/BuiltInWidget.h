// The six widgets the application ships, described by a fixed catalog: identity (slug), catalog
// version, the name and symbol they are published with, a line for the gallery, the HTML resource and
// the desktop-side actions they register. The actions are stored with the widget and never run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlKit/Models/Action.h"
#include "QuorlKit/Models/WidgetIcon.h"

namespace quorl::app {

struct BuiltInWidget {
    struct Action {
        std::string actionId;
        std::string command;
        std::vector<std::string> argKeys;

        friend bool operator==(const Action&, const Action&) = default;
    };

    std::string slug;
    std::int64_t version = 1;
    std::string name;
    std::string subtitle;
    std::string resource;  // HTML resource name, without the ".html"
    std::vector<Action> actions;
    std::string icon;  // symbol name

    const std::string& id() const { return slug; }
    kit::WidgetIcon widgetIcon() const { return {kit::WidgetIcon::Kind::sfSymbol, icon}; }
    // One definition per action, in order, each described by the widget's name; argKeys always present.
    std::vector<kit::ActionDefinition> actionDefinitions() const;

    friend bool operator==(const BuiltInWidget&, const BuiltInWidget&) = default;
};

// The catalog in gallery order, its command lines built from `homeDirectory` (no trailing slash).
std::vector<BuiltInWidget> makeBuiltInCatalog(std::string_view homeDirectory);

}  // namespace quorl::app
