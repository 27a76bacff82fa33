/*
 * JSON codecs for the action models. Each read pulls the named keys from the incoming object,
 * optional ones through optional, and each write emits the same keys back in the same order,
 * optional ones through putOptional.
 */
#include "QuorlKit/Models/Action.h"

namespace quorl::kit {

using Keys = std::vector<std::string>;

ActionDefinition JsonCodec<ActionDefinition>::read(const JsonIn& in) {
    // Braced initialisation fills ActionDefinition's fields in declaration order and evaluates
    // these reads left to right, so the argument order must stay aligned with the struct.
    return {in.required<std::string>("actionId"), in.required<std::string>("command"),
            in.optional<std::string>("description"), in.optional<Keys>("argKeys")};
}

OrderedJson JsonCodec<ActionDefinition>::write(const ActionDefinition& value) {
    return JsonObjectOut()
        .put("actionId", value.actionId)
        .put("command", value.command)
        .putOptional("description", value.description)
        .putOptional("argKeys", value.argKeys)
        .take();
}

RegisterActionArgs JsonCodec<RegisterActionArgs>::read(const JsonIn& in) {
    return {in.required<std::string>("widgetId"), in.required<std::string>("actionId"),
            in.required<std::string>("command"), in.optional<std::string>("description"),
            in.optional<Keys>("argKeys")};
}

OrderedJson JsonCodec<RegisterActionArgs>::write(const RegisterActionArgs& value) {
    return JsonObjectOut()
        .put("widgetId", value.widgetId)
        .put("actionId", value.actionId)
        .put("command", value.command)
        .putOptional("description", value.description)
        .putOptional("argKeys", value.argKeys)
        .take();
}

ActionInvocation JsonCodec<ActionInvocation>::read(const JsonIn& in) {
    // Any JSON shape is accepted for args; nothing here checks it against an action's argKeys.
    return {in.required<JSONValue>("args")};
}

OrderedJson JsonCodec<ActionInvocation>::write(const ActionInvocation& value) {
    return JsonObjectOut().put("args", value.args).take();
}

}  // namespace quorl::kit
