// The URL parser against cases of the WHATWG URL standard.
#include <gtest/gtest.h>

#include <string>

#include "weburl/url.hpp"

namespace {

struct Case {
    const char* input;
    const char* href;  // nullptr when parsing must fail
    const char* error = nullptr;
};

const Case kCases[] = {
    // Scheme, case and white space.
    {"https://example.org/", "https://example.org/"},
    {"  HTTPS://App.Example/x ", "https://app.example/x"},
    {"\x01\x1f https://example.org/a\x7f", "https://example.org/a%7F"},
    {"ht\ttp://exa\nmple.org/p\rq", "http://example.org/pq"},
    {"https://EXAMPLE.ORG/Path", "https://example.org/Path"},
    {"https://example.org", "https://example.org/"},
    {"https://example.org./", "https://example.org./"},
    {"http:example.org/a", "http://example.org/a"},
    {"https:\\\\example.org\\a\\b", "https://example.org/a/b"},
    {"https:////example.org///a", "https://example.org///a"},
    // Ports.
    {"https://example.org:443", "https://example.org/"},
    {"http://example.org:80/", "http://example.org/"},
    {"http://example.org:443/", "http://example.org:443/"},
    {"https://example.org:0008443/", "https://example.org:8443/"},
    {"wss://example.org:443/", "wss://example.org/"},
    {"ftp://example.org:21/", "ftp://example.org/"},
    {"https://example.org:/", "https://example.org/"},
    {"https://example.org:65535/", "https://example.org:65535/"},
    {"https://example.org:65536/", nullptr, "invalid port number"},
    {"https://example.org:8a/", nullptr, "invalid port number"},
    // User info.
    {"https://user:pa ss@example.org/", "https://user:pa%20ss@example.org/"},
    {"https://us@er:x:y@example.org/", "https://us%40er:x%3Ay@example.org/"},
    {"https://user:@example.org/", "https://user@example.org/"},
    {"https://@example.org/", "https://example.org/"},
    {"https://user@/", nullptr, "empty host"},
    // Hosts.
    {"https:///", nullptr, "empty host"},
    {"https://", nullptr, "empty host"},
    {"https://exa mple.org/", nullptr, "invalid domain character"},
    {"https://exa%20mple.org/", nullptr, "invalid domain character"},
    {"https://exa<mple/", nullptr, "invalid domain character"},
    {"https://%41%42.example/", "https://ab.example/"},
    {"https://b\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example/"},
    {"https://B\xC3\x9C" "CHER.example/", "https://xn--bcher-kva.example/"},
    {"https://\xEF\xBD\x85xample.org/", "https://example.org/"},
    {"https://xn--bcher-kva.example/", "https://xn--bcher-kva.example/"},
    {"https://%FF.example/", nullptr, "invalid international domain name"},
    // A bad "xn--" label is refused also beside a non-ASCII label.
    {"https://xn--ko.b\xC3\xA9.example/", nullptr, "invalid international domain name"},
    // IPv4, also in the number forms of the standard.
    {"http://127.0.0.1/", "http://127.0.0.1/"},
    {"http://0x7f.1/", "http://127.0.0.1/"},
    {"http://0177.0.0.01/", "http://127.0.0.1/"},
    {"http://2130706433/", "http://127.0.0.1/"},
    {"http://1.2.3.4./", "http://1.2.3.4/"},
    {"http://0x/", "http://0.0.0.0/"},
    {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
    {"http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
    {"http://4294967296/", nullptr, "invalid IPv4 address"},
    {"http://1.2.3.09/", nullptr, "invalid IPv4 address"},
    {"http://foo.0x4/", nullptr, "invalid IPv4 address"},
    {"http://1.2.3.4x/", "http://1.2.3.4x/"},
    // IPv6 with compression.
    {"http://[::1]/", "http://[::1]/"},
    {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
    {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
    {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
    {"http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]/"},
    {"http://[1:0:2:3:4:5:6:7]/", "http://[1:0:2:3:4:5:6:7]/"},
    {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
    {"http://[::]/", "http://[::]/"},
    {"http://[1::2::3]/", nullptr, "invalid IPv6 address"},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, "invalid IPv6 address"},
    {"http://[::1/", nullptr, "invalid IPv6 address"},
    {"http://[::1.2.3]/", nullptr, "invalid IPv6 address"},
    {"http://[g::1]/", nullptr, "invalid IPv6 address"},
    // Paths, queries and fragments with their encode sets.
    {"https://example.org/a/./b/../c", "https://example.org/a/c"},
    {"https://example.org/a/%2e%2E/b/%2e", "https://example.org/b/"},
    {"https://example.org/../../x", "https://example.org/x"},
    {"https://example.org/a b\"<>`{}^?x", "https://example.org/a%20b%22%3C%3E%60%7B%7D%5E?x"},
    {"https://example.org/\xC3\xA9", "https://example.org/%C3%A9"},
    {"https://example.org/?a b'\"#<>", "https://example.org/?a%20b%27%22#%3C%3E"},
    {"foo://example.org/?a'", "foo://example.org/?a'"},
    {"https://example.org/#a b`#", "https://example.org/#a%20b%60#"},
    {"https://example.org?q", "https://example.org/?q"},
    {"https://example.org#f", "https://example.org/#f"},
    // Files.
    {"file:///home/u/a.txt", "file:///home/u/a.txt"},
    {"file://localhost/x", "file:///x"},
    {"file://Server/share", "file://server/share"},
    {"file:C|/x/../..", "file:///C:/"},
    // Schemes without special hosts and opaque paths.
    {"data:text/html,<b>Hi</b>", "data:text/html,<b>Hi</b>"},
    {"mailto:Someone@Example.org", "mailto:Someone@Example.org"},
    {"javascript:alert(1)", "javascript:alert(1)"},
    {"about:blank", "about:blank"},
    {"about:blank ?x", "about:blank%20?x"},
    {"foo://Host:99/p/../q", "foo://Host:99/q"},
    {"foo://ho%20st/", "foo://ho%20st/"},
    {"foo://ho st/", nullptr, "invalid domain character"},
    {"foo:/.//p", "foo:/.//p"},
    {"web+app:x\x01y", "web+app:x%01y"},
    // No scheme.
    {"", nullptr, "relative URL without a base"},
    {"   ", nullptr, "relative URL without a base"},
    {"/path", nullptr, "relative URL without a base"},
    {"example.org/path", nullptr, "relative URL without a base"},
    {"1http://example.org/", nullptr, "relative URL without a base"},
};

TEST(UrlParse, WhatwgCases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.input);
        auto url = weburl::parse(c.input);
        if (c.href) {
            ASSERT_TRUE(url.ok()) << url.error();
            EXPECT_EQ(url->href(), c.href);
            // The serialisation parses to itself.
            auto again = weburl::parse(url->href());
            ASSERT_TRUE(again.ok());
            EXPECT_EQ(again->href(), url->href());
        } else {
            ASSERT_FALSE(url.ok()) << url->href();
            EXPECT_EQ(url.error(), c.error);
        }
    }
}

TEST(UrlParse, Components) {
    auto url = weburl::parse("  HTTPS://Us%65r:pw@App.Example:8443/a/b?x=1#top\n");
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "Us%65r");
    EXPECT_EQ(url->password, "pw");
    EXPECT_EQ(url->host, "app.example");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, "/a/b");
    EXPECT_EQ(url->query, "x=1");
    EXPECT_EQ(url->fragment, "top");
    EXPECT_TRUE(url->special());
    EXPECT_EQ(url->origin(), "https://app.example:8443");

    auto plain = weburl::parse("https://example.org:443/");
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->port.has_value());
    EXPECT_FALSE(plain->query.has_value());
    EXPECT_FALSE(plain->fragment.has_value());
    EXPECT_EQ(plain->origin(), "https://example.org");

    auto empty_parts = weburl::parse("https://example.org/?#");
    ASSERT_TRUE(empty_parts.ok());
    EXPECT_EQ(empty_parts->query, "");
    EXPECT_EQ(empty_parts->fragment, "");
}

TEST(UrlParse, Origins) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.org:8080/x", "http://example.org:8080"},
        {"wss://[::1]:443/", "wss://[::1]"},
        {"file:///x", "null"},
        {"data:text/plain,x", "null"},
        {"about:blank", "null"},
        {"foo://example.org/", "null"},
        {"blob:https://example.org:444/uuid", "https://example.org:444"},
        {"blob:ftp://example.org/uuid", "null"},
    };
    for (const auto& [input, origin] : cases) {
        SCOPED_TRACE(input);
        auto url = weburl::parse(input);
        ASSERT_TRUE(url.ok()) << url.error();
        EXPECT_EQ(url->origin(), origin);
        EXPECT_EQ(url->special(), std::string(input).rfind("http", 0) == 0 ||
                                      std::string(input).rfind("wss", 0) == 0 ||
                                      std::string(input).rfind("file", 0) == 0);
    }
}

}  // namespace
