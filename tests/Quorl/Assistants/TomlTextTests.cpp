/*
 * Tests tomlTableHeader, which reads one line of TOML and returns the keys of a [table] or [[array
 * of tables]] header with quotes removed, or nothing when the line is not a header.
 */
#include "Quorl/Assistants/TomlText.h"

#include <gtest/gtest.h>

using namespace quorl::app;

namespace {

using Keys = std::vector<std::string>;

TEST(TomlText, recognisesTableHeaders) {
    struct Case {
        const char* line;
        std::optional<Keys> keys;  // nullopt: not a header
        bool arrayOfTables = false;
    };
    // Blanks, a trailing comment and a CR around the header are allowed, and quoted keys keep
    // dots, brackets and escapes as written. Text after the header, empty keys, unclosed quotes or
    // brackets, and blanks between the double brackets make the line no header.
    const Case cases[] = {
        {"[mcp_servers.quorl]", Keys{"mcp_servers", "quorl"}},
        {"  \t[mcp_servers.quorl]", Keys{"mcp_servers", "quorl"}},
        {"[mcp_servers.quorl]   # ours", Keys{"mcp_servers", "quorl"}},
        {"[mcp_servers.quorl]#ours", Keys{"mcp_servers", "quorl"}},
        {"[ mcp_servers . quorl ]", Keys{"mcp_servers", "quorl"}},
        {"[mcp_servers.quorl]\r", Keys{"mcp_servers", "quorl"}},
        {"[mcp_servers.quorl.env]", Keys{"mcp_servers", "quorl", "env"}},
        {"[mcp_servers.\"quorl\"]", Keys{"mcp_servers", "quorl"}},
        {"['mcp_servers'.quorl]", Keys{"mcp_servers", "quorl"}},
        {"[mcp_servers.\"quo\\u0072l\"]", Keys{"mcp_servers", "quo\\u0072l"}},  // kept as written
        {"[\"a.b\".c]", Keys{"a.b", "c"}},
        {"[\"]\"]", Keys{"]"}},
        {"[[mcp_servers.quorl]]", Keys{"mcp_servers", "quorl"}, true},
        {"[ [x] ]", std::nullopt},
        {"[mcp_servers.quorl] x", std::nullopt},
        {"[mcp_servers.quorl", std::nullopt},
        {"[mcp_servers..quorl]", std::nullopt},
        {"[]", std::nullopt},
        {"[1, 2],", std::nullopt},
        {"[\"unterminated]", std::nullopt},
        {"[[a]", std::nullopt},
        {"# [mcp_servers.quorl]", std::nullopt},
        {"key = \"[mcp_servers.quorl]\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto header = tomlTableHeader(c.line);
        // Asserted so that a mismatch ends the test before the optional header is dereferenced.
        ASSERT_EQ(header.has_value(), c.keys.has_value()) << c.line;
        if (!header) continue;
        EXPECT_EQ(header->keys, *c.keys) << c.line;
        EXPECT_EQ(header->arrayOfTables, c.arrayOfTables) << c.line;
    }
}

}  // namespace
