// The advertiser's tests run in a network namespace of their own with their own Avahi daemon and system
// bus. Started from outside, this program runs itself again through avahi-netns, which makes that
// namespace; listing the tests needs none.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

bool onlyListsTests(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QUORL_AVAHI_NETNS") && !onlyListsTests(argc, argv)) {
        std::vector<char*> command{const_cast<char*>(QUORL_AVAHI_NETNS_SCRIPT)};
        command.insert(command.end(), argv, argv + argc);
        command.push_back(nullptr);
        ::execv(command[0], command.data());
        std::perror("cannot run " QUORL_AVAHI_NETNS_SCRIPT);
        return 1;
    }
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
