// Desktop-side actions a widget can carry: the stored definition, the registration body and the
// arguments of one call. Nothing in the hub runs them from a request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorlKit/Json/JSONValue.h"
#include "QuorlKit/Text/CanonicalText.h"

namespace quorl::kit {

struct ActionDefinition {
    std::string actionId;
    std::string command;  // run with /bin/sh -c
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> argKeys;  // absent: any keys; empty: none

    friend bool operator==(const ActionDefinition& a, const ActionDefinition& b) {
        return CanonicalText::equalFields(a, b, &ActionDefinition::actionId, &ActionDefinition::command,
                                          &ActionDefinition::description, &ActionDefinition::argKeys);
    }
};

struct RegisterActionArgs {
    std::string widgetId;
    std::string actionId;
    std::string command;
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> argKeys;

    friend bool operator==(const RegisterActionArgs& a, const RegisterActionArgs& b) {
        return CanonicalText::equalFields(a, b, &RegisterActionArgs::widgetId, &RegisterActionArgs::actionId,
                                          &RegisterActionArgs::command, &RegisterActionArgs::description,
                                          &RegisterActionArgs::argKeys);
    }
};

struct ActionInvocation {
    JSONValue args;

    friend bool operator==(const ActionInvocation&, const ActionInvocation&) = default;
};

template <>
struct JsonCodec<ActionDefinition> {
    static ActionDefinition read(const JsonIn& in);
    static OrderedJson write(const ActionDefinition& value);
};

template <>
struct JsonCodec<RegisterActionArgs> {
    static RegisterActionArgs read(const JsonIn& in);
    static OrderedJson write(const RegisterActionArgs& value);
};

template <>
struct JsonCodec<ActionInvocation> {
    static ActionInvocation read(const JsonIn& in);
    static OrderedJson write(const ActionInvocation& value);
};

}  // namespace quorl::kit
