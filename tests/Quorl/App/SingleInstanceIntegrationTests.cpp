// One instance per session on a private session bus: the first claim owns the name, a later one finds
// it taken and gets the first to show its window, and the name is free again once its owner is gone.
#include "Quorl/App/SingleInstance.h"

#include <QSignalSpy>

#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/Platform/Desktop/Integration/PrivateBus.h"
#include "tests/Quorl/App/Waiting.h"

namespace quorl::app::test {
namespace {

using desktop::testing::PrivateBus;

TEST(SingleInstance, aSecondLaunchAsksTheFirstToShowItsWindow) {
    auto bus = PrivateBus::start();
    ASSERT_TRUE(bus);
    SingleInstance first(bus->connect(QStringLiteral("first")));
    SingleInstance second(bus->connect(QStringLiteral("second")));
    ASSERT_EQ(first.claim(), SingleInstance::Claim::owned);
    ASSERT_EQ(second.claim(), SingleInstance::Claim::heldByAnother);

    // The second blocks in its call as the program does; the first answers from this event loop.
    QSignalSpy shown(&first, &SingleInstance::showWindowRequested);
    std::optional<QString> error;
    std::atomic<bool> answered = false;
    std::thread asking([&] {
        error = second.askToShowWindow();
        answered = true;
        wakeMainThread();
    });
    const bool done = waitUntil([&] { return answered.load(); });
    asking.join();
    ASSERT_TRUE(done);
    EXPECT_FALSE(error) << error->toStdString();
    EXPECT_EQ(shown.count(), 1);
}

TEST(SingleInstance, theNameIsFreeOnceItsOwnerIsGone) {
    auto bus = PrivateBus::start();
    ASSERT_TRUE(bus);
    {
        SingleInstance first(QDBusConnection::connectToBus(bus->address(), QStringLiteral("gone")));
        ASSERT_EQ(first.claim(), SingleInstance::Claim::owned);
        QDBusConnection::disconnectFromBus(QStringLiteral("gone"));  // as when the process ends
    }
    SingleInstance next(bus->connect(QStringLiteral("next")));
    EXPECT_EQ(next.claim(), SingleInstance::Claim::owned);
}

TEST(SingleInstance, anOwnerThatDoesNotAnswerIsReportedAndNoBusIsToldApart) {
    auto bus = PrivateBus::start();
    ASSERT_TRUE(bus);
    // A process that holds the name without serving the object.
    ASSERT_TRUE(bus->connect(QStringLiteral("squatter")).registerService(SingleInstance::kServiceName));
    SingleInstance late(bus->connect(QStringLiteral("late")));
    ASSERT_EQ(late.claim(), SingleInstance::Claim::heldByAnother);
    auto error = late.askToShowWindow();
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());

    SingleInstance alone(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_EQ(alone.claim(), SingleInstance::Claim::noBus);
}

}  // namespace
}  // namespace quorl::app::test
