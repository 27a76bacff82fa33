// assistant-config: the assistants' configuration files as the application changes them, for the
// end-to-end tests.
//
//   assistant-config --home DIR --quorl PATH --admin-port N --token TOKEN install|remove|status
//
// quorl-mcp is taken to be beside PATH. Prints one JSON line:
// {"claude":"written|unchanged|refused","codex":...} for install and remove,
// {"claude":"notInstalled|installed|needsUpdate","codex":...} for status.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Quorl/Assistants/ClaudeCodeConfig.h"
#include "Quorl/Assistants/CodexConfig.h"

using namespace quorl::app;

namespace {

// Gives the word printed for an edit result; refused leaves the switch, so the return below also
// covers any value outside the enumerators.
const char* name(ConfigEdit edit) {
    switch (edit) {
        case ConfigEdit::written:
            return "written";
        case ConfigEdit::unchanged:
            return "unchanged";
        case ConfigEdit::refused:
            break;
    }
    return "refused";
}

// Same scheme for a status, with notInstalled as the word after the switch.
const char* name(MCPStatus status) {
    switch (status) {
        case MCPStatus::installed:
            return "installed";
        case MCPStatus::needsUpdate:
            return "needsUpdate";
        case MCPStatus::notInstalled:
            break;
    }
    return "notInstalled";
}

int usage() {
    std::fputs(
        "usage: assistant-config --home DIR --quorl PATH --admin-port N --token TOKEN "
        "install|remove|status\n",
        stderr);
    // 2 becomes the exit code for every misuse, told apart from 0 on success.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string home, quorl, port, token, action;
    // Each flag takes the next argument as its value and the first other word becomes the action;
    // a flag with nothing after it, or a second bare word, ends in usage. Repeating a flag keeps
    // its last value.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string* value = arg == "--home"         ? &home
                             : arg == "--quorl"      ? &quorl
                             : arg == "--admin-port" ? &port
                             : arg == "--token"      ? &token
                                                     : nullptr;
        if (value && i + 1 < argc) {
            *value = argv[++i];
        } else if (!value && action.empty()) {
            action = arg;
        } else {
            return usage();
        }
    }
    // The token may be empty; an unknown or missing action is caught below.
    if (home.empty() || quorl.empty() || port.empty()) return usage();

    MCPServerEntry entry{MCPServerEntry::serverBeside(quorl),
                         MCPServerEntry::adminURL(static_cast<std::uint16_t>(std::atoi(port.c_str()))),
                         token};
    ClaudeCodeConfig claude(home);
    CodexConfig codex(home);
    std::string claudeResult, codexResult;
    // Each action runs on Claude's configuration and then on Codex's, the second whether or not
    // the first was refused.
    if (action == "install") {
        claudeResult = name(claude.install(entry));
        codexResult = name(codex.install(entry));
    } else if (action == "remove") {
        claudeResult = name(claude.remove());
        codexResult = name(codex.remove());
    } else if (action == "status") {
        claudeResult = name(claude.status(entry));
        codexResult = name(codex.status(entry));
    } else {
        return usage();
    }
    // The exit code stays 0 even when an edit was refused: callers read the outcome from this
    // line.
    std::printf("{\"claude\":\"%s\",\"codex\":\"%s\"}\n", claudeResult.c_str(), codexResult.c_str());
    return 0;
}
