// The hub's lines in the system log: syslog(3) with the ident "quorl", the category as the message's
// prefix ("store: ..."). Thread-safe. Text from outside is always an argument, never the format, so a
// "%n" in a device name cannot turn into a write.
#pragma once

#include <string_view>

namespace quorl::server {

class Log {
  public:
    static void info(std::string_view category, std::string_view text);
    static void warning(std::string_view category, std::string_view text);
    static void error(std::string_view category, std::string_view text);

  private:
    static void write(int priority, std::string_view category, std::string_view text);
};

}  // namespace quorl::server
