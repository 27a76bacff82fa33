#include "QuorlServer/Log.h"

#include <syslog.h>

#include <mutex>

namespace quorl::server {

void Log::info(std::string_view category, std::string_view text) {
    write(LOG_INFO, category, text);
}

void Log::warning(std::string_view category, std::string_view text) {
    write(LOG_WARNING, category, text);
}

void Log::error(std::string_view category, std::string_view text) {
    write(LOG_ERR, category, text);
}

void Log::write(int priority, std::string_view category, std::string_view text) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("quorl", LOG_PID, LOG_USER); });
    syslog(priority, "%.*s: %.*s", static_cast<int>(category.size()), category.data(),
           static_cast<int>(text.size()), text.data());
}

}  // namespace quorl::server
