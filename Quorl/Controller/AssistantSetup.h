// The application's MCP server entry in the AI assistants' configuration files: its state, and writing
// or removing it. Main thread only; each call reads or rewrites a small file. The null one reports
// `notInstalled` and writes nothing.
#pragma once

#include <QMetaType>

#include "Quorl/Assistants/MCPStatus.h"

namespace quorl::app {

enum class Assistant { claudeCode, codex };

class AssistantSetup {
  public:
    virtual ~AssistantSetup() = default;
    virtual MCPStatus status(Assistant assistant) = 0;
    virtual void install(Assistant assistant) = 0;
    virtual void remove(Assistant assistant) = 0;
};

class NullAssistantSetup final : public AssistantSetup {
  public:
    MCPStatus status(Assistant) override { return MCPStatus::notInstalled; }
    void install(Assistant) override {}
    void remove(Assistant) override {}
};

}  // namespace quorl::app

Q_DECLARE_METATYPE(quorl::app::MCPStatus)
