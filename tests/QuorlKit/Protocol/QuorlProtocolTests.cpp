// Protocol constants and path builders: exact values, and builders that concatenate
// with no escaping, trimming or validation.
#include "QuorlKit/Protocol/QuorlProtocol.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace P = quorl::kit::QuorlProtocol;
namespace Path = quorl::kit::QuorlProtocol::Path;
namespace Admin = quorl::kit::QuorlProtocol::Path::Admin;

// Each name is compared with its literal text, so any change to a protocol constant fails here.
TEST(QuorlProtocol, constants) {
    struct Case {
        std::string_view actual;
        std::string_view expected;
    };
    const Case cases[] = {
        {P::mdnsServiceType, "_quorl._tcp"},          {P::mdnsServiceDomain, "local."},
        {P::Header::authorization, "Authorization"},  {P::Header::bearerPrefix, "Bearer "},
        {P::Header::schemaVersion, "X-Quorl-Schema"}, {P::WebBridge::globalName, "QUORL"},
        {P::WebBridge::onDataKey, "onData"},          {P::WebBridge::deliverKey, "__deliver"},
        {P::WebBridge::callbackKey, "__cb"},          {P::WebBridge::triggerKey, "trigger"},
        {P::WebBridge::messageHandlerName, "quorl"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
    // The refresh interval is compared as an int64 and the TTL as a double, so each must convert
    // exactly to these values.
    EXPECT_EQ(P::defaultRefreshMs, std::int64_t{1500});
    EXPECT_EQ(P::pairingTokenTTLSeconds, 120.0);
}

// Every path and template is checked for its exact value and then for the shape rules in the loop.
TEST(QuorlProtocol, paths) {
    struct Case {
        std::string_view path;
        std::string_view expected;
    };
    const Case cases[] = {
        {Path::control, "/control"},
        {Path::widgets, "/widgets"},
        {Path::pair, "/pair"},
        {Path::active, "/active"},
        {Path::pulse, "/api/pulse"},
        {Path::foreground, "/api/foreground"},
        {Path::unpair, "/api/unpair"},
        {Path::widgetsOrder, "/api/widgets/order"},
        {Path::widgetTemplate, "/widget/:id"},
        {Path::widgetIconTemplate, "/widget/:id/icon"},
        {Path::dataTemplate, "/api/data/:id"},
        {Path::dataStreamTemplate, "/api/data/:id/stream"},
        {Path::actionTemplate, "/api/action/:widgetId/:actionId"},
        {Path::deleteWidgetTemplate, "/api/widget/:id/delete"},
        {Path::widgetVersionsTemplate, "/api/widget/:id/versions"},
        {Path::revertWidgetTemplate, "/api/widget/:id/revert/:version"},
        {Path::capabilityTemplate, "/api/capability/:name/request"},
        {Path::setActiveTemplate, "/api/active/:id"},
        {Admin::publish, "/admin/publish"},
        {Admin::update, "/admin/update"},
        {Admin::setIcon, "/admin/set-icon"},
        {Admin::versions, "/admin/versions"},
        {Admin::revert, "/admin/revert"},
        {Admin::setActive, "/admin/set-active"},
        {Admin::list, "/admin/list"},
        {Admin::deleteWidget, "/admin/delete"},
        {Admin::pushData, "/admin/data"},
        {Admin::dataEndpoint, "/admin/data-endpoint"},
        {Admin::pairStatus, "/admin/pair-status"},
        {Admin::registerAction, "/admin/register-action"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.path, c.expected);
        // ASCII, leading "/", no trailing "/", no query.
        EXPECT_EQ(c.path.front(), '/') << c.path;
        EXPECT_NE(c.path.back(), '/') << c.path;
        EXPECT_EQ(c.path.find('?'), std::string_view::npos) << c.path;
        // The range 0x21 to 0x7E excludes space, control bytes and DEL.
        for (char ch : c.path) EXPECT_TRUE(ch > 0x20 && ch < 0x7f) << c.path;
    }
}

TEST(QuorlProtocol, buildersConcatenateExactly) {
    // odd holds a slash, query and fragment marks, a space, a UTF-8 letter, a percent escape and
    // "..". Builders must copy each of these verbatim.
    const std::string odd = "a/b?c=d#e f\xc3\xa9%2F..";
    struct Case {
        std::string built;
        std::string expected;
    };
    // Empty ids leave empty segments, as in "/widget//icon". "w/x" with "a?b" yields extra
    // segments and a query mark, because builders neither escape nor reject their input.
    const Case cases[] = {
        {Path::widget(""), "/widget/"},
        {Path::widget("w1"), "/widget/w1"},
        {Path::widget(odd), "/widget/" + odd},
        {Path::widget(" w "), "/widget/ w "},
        {Path::widgetIcon("w1"), "/widget/w1/icon"},
        {Path::widgetIcon(""), "/widget//icon"},
        {Path::data("w1"), "/api/data/w1"},
        {Path::data(odd), "/api/data/" + odd},
        {Path::dataStream("w1"), "/api/data/w1/stream"},
        {Path::action("w", "a"), "/api/action/w/a"},
        {Path::action("w", ""), "/api/action/w/"},
        {Path::action("", ""), "/api/action//"},
        {Path::action("w/x", "a?b"), "/api/action/w/x/a?b"},
        {Path::deleteWidget("w1"), "/api/widget/w1/delete"},
        {Path::widgetVersions("w1"), "/api/widget/w1/versions"},
        {Path::revertWidget("a", 3), "/api/widget/a/revert/3"},
        {Path::revertWidget("a", -1), "/api/widget/a/revert/-1"},
        {Path::revertWidget("a", 0), "/api/widget/a/revert/0"},
        {Path::revertWidget("", std::numeric_limits<std::int64_t>::min()),
         "/api/widget//revert/-9223372036854775808"},
        {Path::revertWidget("a", std::numeric_limits<std::int64_t>::max()),
         "/api/widget/a/revert/9223372036854775807"},
        {Path::capability("notifications"), "/api/capability/notifications/request"},
        {Path::setActive("w1"), "/api/active/w1"},
        {Path::setActive(""), "/api/active/"},
        {Admin::versionsOf("w1"), "/admin/versions/w1"},
        {Admin::versionsOf(""), "/admin/versions/"},
        {Admin::pushDataTo("w1"), "/admin/data/w1"},
        {Admin::pushDataTo(odd), "/admin/data/" + odd},
        {Admin::dataEndpointOf("w1"), "/admin/data-endpoint/w1"},
        {Admin::dataEndpointOf("a/b"), "/admin/data-endpoint/a/b"},
    };
    // revertWidget prints the version in signed decimal across the whole int64 range. The minimum
    // gives the 20 characters "-9223372036854775808".
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

// Each builder fills the parameters of its template: given the parameter names it gives the template.
TEST(QuorlProtocol, buildersMatchTheirTemplates) {
    EXPECT_EQ(Path::widget(":id"), Path::widgetTemplate);
    EXPECT_EQ(Path::widgetIcon(":id"), Path::widgetIconTemplate);
    EXPECT_EQ(Path::data(":id"), Path::dataTemplate);
    EXPECT_EQ(Path::dataStream(":id"), Path::dataStreamTemplate);
    EXPECT_EQ(Path::action(":widgetId", ":actionId"), Path::actionTemplate);
    EXPECT_EQ(Path::deleteWidget(":id"), Path::deleteWidgetTemplate);
    EXPECT_EQ(Path::widgetVersions(":id"), Path::widgetVersionsTemplate);
    // In "/api/widget/:id/revert/:version", "/api/widget/" takes 12 characters, ":id" 3 and
    // "/revert/" 8. So ":version" starts at 23 and is 8 long, and the replace puts "7" in its
    // place.
    EXPECT_EQ(Path::revertWidget(":id", 7), std::string(Path::revertWidgetTemplate).replace(23, 8, "7"));
    EXPECT_EQ(Path::capability(":name"), Path::capabilityTemplate);
    EXPECT_EQ(Path::setActive(":id"), Path::setActiveTemplate);
    // Admin builders have no template; each appends "/" and the id to its base path.
    EXPECT_EQ(Admin::versionsOf("x"), std::string(Admin::versions) + "/x");
    EXPECT_EQ(Admin::pushDataTo("x"), std::string(Admin::pushData) + "/x");
    EXPECT_EQ(Admin::dataEndpointOf("x"), std::string(Admin::dataEndpoint) + "/x");
}
