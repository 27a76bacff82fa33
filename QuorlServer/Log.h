// The hub's lines in the system log: syslog(3) with the ident "quorl", the category as the message's
// prefix ("store: ..."); and, while standard error is a terminal, the same line there after "quorl: ",
// so a person who starts the program from a shell sees it. Thread-safe. Text from outside is always an
// argument, never the format, so a "%n" in a device name cannot turn into a write; and it is escaped,
// so a line feed in a widget id cannot forge a second line.
#pragma once

#include <string>
#include <string_view>

namespace quorl::server {

class Log {
  public:
    static void info(std::string_view category, std::string_view text);
    static void warning(std::string_view category, std::string_view text);
    static void error(std::string_view category, std::string_view text);

    // The message as written: the category, ": ", then the text with every character that could end
    // or disguise a line escaped: control characters (\n, \r, \t, else \xHH), DEL, the C1 controls and
    // the Unicode line and paragraph separators (\u0085, \u2028, ...), bytes that are not UTF-8
    // (\xHH), and the backslash itself (\\), so an escape in the log always means one.
    static std::string message(std::string_view category, std::string_view text);

  private:
    static void write(int priority, std::string_view category, std::string_view text);
    static void toTerminal(std::string_view line);
};

}  // namespace quorl::server
