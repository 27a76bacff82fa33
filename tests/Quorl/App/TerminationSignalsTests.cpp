// SIGTERM and SIGINT arrive as a signal on the main thread, and leave their default actions behind.
#include "Quorl/App/TerminationSignals.h"

#include <signal.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quorl::app::test {
namespace {

bool hasDefaultAction(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

TEST(TerminationSignals, eachSignalArrivesOnTheEventLoopOnce) {
    {
        TerminationSignals signals;
        ASSERT_TRUE(signals.isInstalled());
        QSignalSpy received(&signals, &TerminationSignals::received);
        for (int signal : {SIGTERM, SIGINT}) {
            ASSERT_EQ(::raise(signal), 0);
            ASSERT_TRUE(received.wait(30'000)) << signal;
            EXPECT_EQ(received.takeFirst().at(0).toInt(), signal);
        }
        // Two at once, before the loop runs: both are read.
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        ASSERT_TRUE(received.wait(30'000));
        EXPECT_EQ(received.count(), 2);
    }
    EXPECT_TRUE(hasDefaultAction(SIGTERM));
    EXPECT_TRUE(hasDefaultAction(SIGINT));
}

}  // namespace
}  // namespace quorl::app::test
