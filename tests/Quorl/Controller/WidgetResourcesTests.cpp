// Reading the built-in widgets' documents from the Qt resources (two small test documents here).
#include <gtest/gtest.h>

#include "Quorl/Controller/WidgetResources.h"

namespace quorl::app {
namespace {

TEST(WidgetResources, aDocumentIsReadByNameAndMustBeUtf8) {
    QtWidgetResources resources;
    EXPECT_EQ(resources.html("tiny-widget"), "<!doctype html><p>tiny \u2713</p>\n");
    EXPECT_EQ(resources.html("latin1-widget"), std::nullopt);
    EXPECT_EQ(resources.html("missing-widget"), std::nullopt);
}

}  // namespace
}  // namespace quorl::app
