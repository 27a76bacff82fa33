/*
 * Table tests for four HubURL functions. pathSegment percent-escapes an id so it stays one path
 * segment, resolve puts an absolute path on an http or https base, controlChannelURL derives the
 * control WebSocket URL from a base, and webSocketEndpoint splits a ws or wss URL into the parts
 * needed to open a socket.
 */
#include "QuorlKit/Net/HubURL.h"

#include <gtest/gtest.h>

namespace HubURL = quorl::kit::HubURL;

// Letters, digits and "-", "_", ".", "~" pass through. Every other byte, including each UTF-8
// byte, NUL and CR/LF, becomes uppercase %XX, so "a\0b" gives "a%00b". The segments "." and ".."
// are escaped whole, while "..." is left alone.
TEST(HubURL, pathSegmentLeavesPlainIdsAloneAndEscapesEverythingThatCouldSteerARoute) {
    struct Case {
        std::string id;
        std::string segment;
    };
    const Case cases[] = {
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"cpu-meter_v2.0~x", "cpu-meter_v2.0~x"},
        {"", ""},
        {"../delete", "..%2Fdelete"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"...", "..."},
        {"a?b", "a%3Fb"},
        {"a#b", "a%23b"},
        {"a/b", "a%2Fb"},
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {"a;b=c&d", "a%3Bb%3Dc%26d"},
        {"caf\xc3\xa9", "caf%C3%A9"},
        {std::string("a\0b", 3), "a%00b"},
        {"\r\n", "%0D%0A"},
    };
    // The input id is streamed after the check, so a failure names its case.
    for (const Case& c : cases) EXPECT_EQ(HubURL::pathSegment(c.id), c.segment) << c.id;
}

// Scheme, host and port are kept from the base; the base's path, query and fragment are dropped.
// The scheme is lowercased but the host keeps its case. The result is nullopt for schemes other
// than http and https, a missing scheme, unparseable text, a port above 65535, or a path without a
// leading "/".
TEST(HubURL, resolveKeepsSchemeHostAndPortAndReplacesTheRest) {
    struct Case {
        std::string base;
        std::string path;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8444", "/admin/list", "http://127.0.0.1:8444/admin/list"},
        {"http://127.0.0.1:8444/prefix/", "/admin/list", "http://127.0.0.1:8444/admin/list"},
        {"http://127.0.0.1:8444/prefix?q=1#frag", "/admin/list", "http://127.0.0.1:8444/admin/list"},
        {"HTTPS://Hub.local:8443", "/widgets", "https://Hub.local:8443/widgets"},
        {"https://[::1]:8443", "/widget/a%2Fb", "https://[::1]:8443/widget/a%2Fb"},
        {"https://10.0.0.2:8443", "/widget/%2E%2E/icon", "https://10.0.0.2:8443/widget/%2E%2E/icon"},
        {"ws://127.0.0.1:8443", "/widgets", std::nullopt},
        {"ftp://127.0.0.1", "/widgets", std::nullopt},
        {"127.0.0.1:8444", "/admin/list", std::nullopt},
        {"not a url", "/admin/list", std::nullopt},
        {"", "/admin/list", std::nullopt},
        {"http://127.0.0.1:99999", "/admin/list", std::nullopt},
        {"http://127.0.0.1:8444", "admin/list", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HubURL::resolve(c.base, c.path), c.url) << c.base << " + " << c.path;
}

// Only the exact lowercase scheme http becomes ws. "HTTP", "Http", "ftp" and even "ws" become wss.
// The path is always replaced by /control; a query is kept and a fragment dropped. Text with no
// scheme is read as host:port, and text that cannot be parsed comes back unchanged.
TEST(HubURL, controlChannelURLIsWsOnlyForTheExactSchemeHttp) {
    struct Case {
        std::string base;
        std::string url;
    };
    const Case cases[] = {
        {"https://192.168.1.20:8443", "wss://192.168.1.20:8443/control"},
        {"http://127.0.0.1:8443", "ws://127.0.0.1:8443/control"},
        {"HTTP://127.0.0.1:8443", "wss://127.0.0.1:8443/control"},
        {"Http://127.0.0.1:8443", "wss://127.0.0.1:8443/control"},
        {"ftp://hub:21", "wss://hub:21/control"},
        {"ws://hub:80", "wss://hub:80/control"},
        {"http://hub:8443/some/path/", "ws://hub:8443/control"},
        {"https://hub:8443/p?x=1&y=2#frag", "wss://hub:8443/control?x=1&y=2"},
        {"https://hub", "wss://hub/control"},
        {"https://[fe80::1]:8443", "wss://[fe80::1]:8443/control"},
        {"hub.local:8443", "wss://hub.local:8443/control"},
        {"not a url", "not a url"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(HubURL::controlChannelURL(c.base), c.url) << c.base;
}

// In each Endpoint, the second value drops IPv6 brackets, and the port defaults to "80" for ws and
// "443" for wss. The query stays with the path. The last value keeps the brackets and includes the
// port only when the URL gives one. Schemes other than ws and wss give nullopt.
TEST(HubURL, webSocketEndpointGivesWhatTheSocketNeeds) {
    using Endpoint = HubURL::Endpoint;
    EXPECT_EQ(HubURL::webSocketEndpoint("wss://192.168.1.20:8443/control"),
              (Endpoint{true, "192.168.1.20", "8443", "/control", "192.168.1.20:8443"}));
    EXPECT_EQ(HubURL::webSocketEndpoint("ws://hub/control?x=1"),
              (Endpoint{false, "hub", "80", "/control?x=1", "hub"}));
    EXPECT_EQ(HubURL::webSocketEndpoint("wss://[::1]/control"),
              (Endpoint{true, "::1", "443", "/control", "[::1]"}));
    EXPECT_EQ(HubURL::webSocketEndpoint("https://hub:8443/control"), std::nullopt);
    EXPECT_EQ(HubURL::webSocketEndpoint("not a url"), std::nullopt);
}
