#include "QuorlKit/Json/JSONValue.h"

#include <gtest/gtest.h>

using namespace quorl::kit;

TEST(JSONValue, smoke) {
    auto v = JSONValue::parse(R"({"a":[1,"x",null,{"b":false}]})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(*v->encoded(), R"({"a":[1,"x",null,{"b":false}]})");
}
