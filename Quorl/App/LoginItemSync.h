// Keeps the login item in step with the "serverAlwaysOn" setting: registered when it is on (written
// again when it starts another executable, as after the program moved), removed when it is off. A
// failed change is logged as one line, "Quorl: login-item register failed: REASON" (or "unregister"),
// and nothing else happens: the next appearance of the window tries again. Something other than a
// regular file where the entry belongs (a FIFO, say) is never opened or touched: with the setting on, that
// is one such line each time. Main thread only.
#pragma once

#include <functional>

#include <QString>

#include "Platform/Desktop/LoginItem.h"

namespace quorl::app {

using LogLine = std::function<void(const QString& line)>;

// The system log, the line as it is (never as a format).
void logToSystem(const QString& line);

void setLoginItem(desktop::LoginItem& item, bool wanted, const QString& executable,
                  const LogLine& log = logToSystem);

}  // namespace quorl::app
