// Standard error replaced by a terminal (a pseudo-terminal in raw mode) for the life of the object, as
// when a person starts the program from a shell; text() gives what reached it. Keep what is written
// small: nobody reads the terminal until text(), and a full terminal blocks its writers.
#pragma once

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace quorl::test {

class TerminalCapture {
  public:
    TerminalCapture() {
        if (::openpty(&terminal_, &slave_, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        // Raw: what is read is exactly what was written (no "\r\n" for "\n").
        termios mode{};
        ::tcgetattr(slave_, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(slave_, TCSANOW, &mode);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(slave_, STDERR_FILENO);
    }
    ~TerminalCapture() {
        restore();
        if (slave_ >= 0) ::close(slave_);
        if (terminal_ >= 0) ::close(terminal_);
    }
    TerminalCapture(const TerminalCapture&) = delete;
    TerminalCapture& operator=(const TerminalCapture&) = delete;

    // Puts standard error back, then returns everything written to the terminal meanwhile.
    std::string text() {
        restore();
        // The terminal hands bytes on a moment after they were written, in order: once this marker has
        // come through, so has everything before it.
        static constexpr char kMarker[] = "\x01end-of-capture\x01";
        if (::write(slave_, kMarker, sizeof kMarker - 1) != static_cast<ssize_t>(sizeof kMarker - 1)) {
            ADD_FAILURE() << "cannot write to the terminal";
        }
        std::string read;
        while (read.find(kMarker) == std::string::npos) {
            pollfd ready{terminal_, POLLIN, 0};
            // A guard against a lost marker, not a timing: it comes within microseconds.
            if (::poll(&ready, 1, 20'000) != 1) {
                ADD_FAILURE() << "the terminal went quiet before the end of the capture";
                return read;
            }
            char buffer[4096];
            const ssize_t count = ::read(terminal_, buffer, sizeof buffer);
            if (count <= 0) return read;
            read.append(buffer, static_cast<std::size_t>(count));
        }
        return read.substr(0, read.find(kMarker));
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    int terminal_ = -1;
    int slave_ = -1;
    int saved_ = -1;
};

}  // namespace quorl::test
