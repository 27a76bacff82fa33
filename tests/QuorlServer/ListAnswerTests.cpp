/*
 * Checks that ListAnswer serves the HubStore listing as JSON and reuses one encoded body until the
 * store changes. Each kind of store change is applied in turn. After each one, the body must equal
 * a fresh encoding of store.list() and differ from the previous body, and a second body() call
 * must return the very same shared pointer. The final response() must carry status 200, the JSON
 * content type and that last shared body.
 */
#include "QuorlServer/ListAnswer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorlKit/Json/Codec.h"

using namespace quorl::server;

namespace {

// Reference encoding made independently of ListAnswer. value() assumes encoding succeeds.
std::string encodedList(const HubStore& store) {
    return quorl::kit::encode(store.list()).value();
}

TEST(ListAnswer, isTheListingEncodedAndSharedUntilTheStoreChanges) {
    auto store = std::make_shared<HubStore>(std::nullopt);
    ListAnswer answer(store);
    const std::string first = store->publish("Clock", "<p>1</p>");
    const std::string second = store->publish("Weather", "<p>2</p>");

    // Every change that widgets.json records must show in the next answer.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"publish", [&] { store->publish("News", "<p>3</p>"); }},
        {"update", [&] { store->update(first, "<p>1 again</p>"); }},
        {"revert", [&] { store->revert(first, 1); }},
        {"set active", [&] { store->setActive(first); }},
        {"order",
         [&] {
             store->setOrder({second, first});
         }},
        {"delete", [&] { store->deleteWidget(second); }},
        {"publish with id", [&] { store->publishWithId("fixed-id", "<p>4</p>", std::string("Fixed")); }},
    };
    // Taken before any change, so the first iteration has a baseline that the changed body must
    // differ from.
    auto before = answer.body();
    for (const auto& [name, change] : changes) {
        change();
        auto after = answer.body();
        EXPECT_EQ(*after, encodedList(*store)) << name;
        // Compares contents; the check below compares pointers, which proves the body was not
        // re-encoded.
        EXPECT_NE(*after, *before) << name;
        // Unchanged since: the very same bytes, not a new encoding.
        EXPECT_EQ(answer.body(), after) << name;
        before = after;
    }

    const auto response = answer.response();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers.find("Content-Type"), "application/json");
    // Pointer comparison: the response shares the cached body rather than carrying a copy.
    EXPECT_EQ(response.sharedBody, before);
}

}  // namespace
