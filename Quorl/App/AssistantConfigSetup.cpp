/*
 * Routes the controller's status, install and remove calls to the Claude Code or Codex
 * configuration. Each call builds the server entry again from the server path and admin URL fixed
 * at construction and the token read at that moment.
 */
#include "Quorl/App/AssistantConfigSetup.h"

namespace quorl::app {

AssistantConfigSetup::AssistantConfigSetup(const std::filesystem::path& homeFolder,
                                           const std::filesystem::path& quorlExecutable,
                                           std::uint16_t adminPort, std::function<std::string()> writeToken)
    : claude_(homeFolder),
      codex_(homeFolder),
      server_(MCPServerEntry::serverBeside(quorlExecutable)),
      url_(MCPServerEntry::adminURL(adminPort)),
      writeToken_(std::move(writeToken)) {}

MCPServerEntry AssistantConfigSetup::entry() const {
    // The token is asked for on every call, so an entry written after the hub starts carries the
    // token it accepts then; with no provider the token is empty.
    return {server_, url_, writeToken_ ? writeToken_() : std::string()};
}

MCPStatus AssistantConfigSetup::status(Assistant assistant) {
    return assistant == Assistant::claudeCode ? claude_.status(entry()) : codex_.status(entry());
}

// A refused change is logged by the configuration file itself; the status the controller reads next
// shows the outcome.
void AssistantConfigSetup::install(Assistant assistant) {
    if (assistant == Assistant::claudeCode) {
        claude_.install(entry());
    } else {
        codex_.install(entry());
    }
}

void AssistantConfigSetup::remove(Assistant assistant) {
    if (assistant == Assistant::claudeCode) {
        claude_.remove();
    } else {
        codex_.remove();
    }
}

}  // namespace quorl::app
