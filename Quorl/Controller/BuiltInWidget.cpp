/*
 * Builds the fixed widget catalog and turns a widget's actions into the kit's action definitions.
 * Each catalog entry is listed in the order of BuiltInWidget's fields: slug, version, name,
 * subtitle, resource, actions, icon. The soundbar and TV command lines are rooted at the given
 * home directory, while the music commands don't depend on it. Nothing here runs a command; the
 * strings are only built and stored.
 */
#include "Quorl/Controller/BuiltInWidget.h"

namespace quorl::app {

std::vector<kit::ActionDefinition> BuiltInWidget::actionDefinitions() const {
    std::vector<kit::ActionDefinition> definitions;
    // Each action yields exactly one definition, so the count is known up front.
    definitions.reserve(actions.size());
    for (const Action& action : actions) {
        definitions.push_back({action.actionId, action.command, name, action.argKeys});
    }
    return definitions;
}

namespace {

std::vector<BuiltInWidget::Action> soundbarActions(std::string_view home) {
    const std::string script = std::string(home) + "/.yamaha-bar/yctl.sh";
    std::vector<BuiltInWidget::Action> actions;
    // Every soundbar action runs the same script with its id as the only argument; for example,
    // the id volup gives the command line script + " volup".
    for (std::string_view id : {"volset", "voldown", "volup", "mutetoggle", "subset", "subdown", "subup",
                                "play", "pause", "prev", "next"}) {
        std::vector<std::string> keys;
        // Only volset and subset take an argument, under the keys vol and sub; every other id gets
        // an empty key list.
        if (id == "volset") keys = {"vol"};
        if (id == "subset") keys = {"sub"};
        actions.push_back({std::string(id), script + " " + std::string(id), std::move(keys)});
    }
    return actions;
}

std::vector<BuiltInWidget::Action> tvActions(std::string_view home) {
    // All TV commands share one prefix, an interpreter followed by the control script, and append
    // a subcommand; key and app pass their argument under a key of the same name.
    const std::string prefix = std::string(home) + "/.pyenv/versions/3.11.4/bin/python3 " +
                               std::string(home) + "/.quorl-tv/tv_control.py";
    return {
        {"tv_toggle", prefix + " toggle", {}},
        {"tv_key", prefix + " key", {"key"}},
        {"tv_app", prefix + " app", {"app"}},
    };
}

std::vector<BuiltInWidget::Action> musicActions() {
    return {
        {"playpause", R"(osascript -e 'tell application "Music" to playpause')", {}},
        {"next", R"(osascript -e 'tell application "Music" to next track')", {}},
        {"prev", R"(osascript -e 'tell application "Music" to previous track')", {}},
        {"volup",
         "osascript -e 'set v to (output volume of (get volume settings)) + 7' -e 'if v > 100 then set v to "
         "100' -e 'set volume output volume v'",
         {}},
        {"voldown",
         "osascript -e 'set v to (output volume of (get volume settings)) - 7' -e 'if v < 0 then set v to 0' "
         "-e 'set volume output volume v'",
         {}},
    };
}

}  // namespace

// The vector's order is the gallery order. Only system is at version 2, and the first three
// widgets register no desktop actions.
std::vector<BuiltInWidget> makeBuiltInCatalog(std::string_view home) {
    return {
        {"tap-demo",
         1,
         "Tap demo",
         "Button on the phone \u2192 bird beat on this computer",
         "interactive-widget",
         {},
         "hand.rays.fill"},
        {"claude-code",
         1,
         "Claude Code",
         "Live rate-limit bars (this computer feeds it)",
         "usage-widget",
         {},
         "fuelpump.fill"},
        {"system",
         2,
         "System",
         "CPU \u00b7 Memory \u00b7 GPU load at a glance",
         "combo-widget",
         {},
         "gauge.with.dots.needle.67percent"},
        {"soundbar", 1, "Soundbar", "Yamaha True X Bar 40A \u2014 volume \u00b7 sub \u00b7 mute",
         "soundbar-widget", soundbarActions(home), "hifispeaker.fill"},
        {"tv", 1, "TV", "Samsung Q60 \u2014 power \u00b7 keys \u00b7 apps", "tv-widget", tvActions(home),
         "tv"},
        {"music", 1, "Music", "Apple Music \u2014 play \u00b7 skip \u00b7 volume", "music-widget",
         musicActions(), "music.note"},
    };
}

}  // namespace quorl::app
