/*
 * Tests that StatusCache hands back a stored status for the same file bytes and server entry, and
 * runs the given computation again when either differs from the last call.
 */
#include "Quorl/Assistants/StatusCache.h"

#include <gtest/gtest.h>

using namespace quorl::app;

namespace {

// The computation runs once for each new pair of file bytes and entry, and its answer is what comes back.
TEST(StatusCache, computesOnceForTheSameBytesAndEntry) {
    StatusCache cache;
    int computed = 0;
    MCPStatus next = MCPStatus::installed;
    auto check = [&](std::string_view bytes, const MCPServerEntry& entry) {
        return cache.statusOf(bytes, entry, [&] {
            ++computed;
            return next;
        });
    };
    const MCPServerEntry entry{"/opt/quorl/quorl-mcp", "http://127.0.0.1:8444", "token-1"};

    EXPECT_EQ(check("bytes-1", entry), MCPStatus::installed);
    next = MCPStatus::needsUpdate;
    // The computation would now answer needsUpdate, so getting installed shows the stored answer
    // was reused.
    EXPECT_EQ(check("bytes-1", entry), MCPStatus::installed);
    EXPECT_EQ(computed, 1);

    struct Change {
        const char* name;
        std::string bytes;
        MCPServerEntry entry;
    };
    // Each change differs from the one before it in one thing only: bytes of the same length, the
    // length, the command, then the token.
    const Change changes[] = {
        {"other bytes of the same size", "bytes-2", entry},
        {"longer bytes", "bytes-2 ", entry},
        {"another command", "bytes-2 ", {"/usr/bin/quorl-mcp", entry.url, entry.token}},
        {"another token", "bytes-2 ", {"/usr/bin/quorl-mcp", entry.url, "token-2"}},
    };
    for (const Change& change : changes) {
        const int before = computed;
        // Alternating the computation's answer and counting its calls show that each change,
        // however small, recomputes.
        next = before % 2 ? MCPStatus::installed : MCPStatus::notInstalled;
        EXPECT_EQ(check(change.bytes, change.entry), next) << change.name;
        EXPECT_EQ(computed, before + 1) << change.name;
    }
}

}  // namespace
