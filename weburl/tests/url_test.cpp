// The URL parser against cases of the WHATWG URL standard and the web engine.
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

// Hosts with the web engine's answers: what WebKitGTK's
// `new URL("https://" + host).hostname` gives for each (nullptr: it throws).
// Many differ from IDNA 2003, which maps the deviation characters and drops
// the joiners, has no bidi or joiner rule and lets bad "xn--" labels through.
struct HostCase {
    const char* input;
    const char* host;  // nullptr when the host is refused
    const char* error = "invalid international domain name";
};

const HostCase kEngineHosts[] = {
    // Plain ASCII is lower-cased; percent-encoded bytes are decoded first.
    {"EXAMPLE.COM", "example.com"},
    {"ex%41mple.com", "example.com"},
    {"a_b.com", "a_b.com"},
    {"ab--c.com", "ab--c.com"},
    {"-a.com", "-a.com"},
    {"a..b", "a..b"},
    // Deviation characters stay (nontransitional): sharp s and final sigma.
    {"fa\xC3\x9F.de", "xn--fa-hia.de"},
    {"Fa\xC3\x9F.de", "xn--fa-hia.de"},
    {"\xC3\x9F.com", "xn--zca.com"},
    {"\xE1\xBA\x9E.com", "ss.com"},
    {"\xCE\xB2\xCF\x8C\xCE\xBB\xCE\xBF\xCF\x82.com", "xn--nxasmm1c.com"},
    {"\xCF\x82.com", "xn--3xa.com"},
    {"\xCE\xA3.com", "xn--4xa.com"},
    {"%C3%9F.de", "xn--zca.de"},
    // Joiners: only where the joiner rules allow them, never dropped.
    {"a\xE2\x80\x8D" "b.com", nullptr},
    {"a\xE2\x80\x8C" "b.com", nullptr},
    {"\xE2\x80\x8D.com", nullptr},
    {"%E2%80%8D.com", nullptr},
    {"\xD9\x86\xD8\xA7\xD9\x85\xD9\x87\xE2\x80\x8C\xD8\xA7\xDB\x8C.com", "xn--mgba3gch31f060k.com"},
    {"\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7.com", "xn--11b2ezcw70k.com"},
    {"\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xB7.com", "xn--11b2ezcs70k.com"},
    {"\xE0\xA4\x95\xE2\x80\x8D.com", nullptr},
    {"\xD8\xA8\xE2\x80\x8C\xD8\xA8.com", "xn--ngba799q.com"},
    {"\xD7\x90\xE2\x80\x8C.com", nullptr},
    // Emoji, also joined into one picture.
    {"\xE2\x98\x95.us", "xn--53h.us"},
    {"\xF0\x9F\x98\x80.com", "xn--e28h.com"},
    {"\xF0\x9F\x92\xA9.la", "xn--ls8h.la"},
    {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7.com", nullptr},
    {"\xE2\x9D\xA4\xEF\xB8\x8F.com", "xn--qei.com"},
    // Full-width and ideographic dots separate labels; full-width digits make an IPv4 address.
    {"example\xEF\xBC\x8E" "com", "example.com"},
    {"a\xE3\x80\x82" "b", "a.b"},
    {"a\xEF\xBD\xA1" "b", "a.b"},
    {"\xEF\xBD\x85\xEF\xBD\x98\xEF\xBD\x81\xEF\xBD\x8D\xEF\xBD\x90\xEF\xBD\x8C\xEF\xBD\x85\xEF\xBC\x8E\xEF\xBD\x83\xEF\xBD\x8F\xEF\xBD\x8D", "example.com"},
    {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x91", "127.0.0.1"},
    {"\xE3\x80\x82", "."},
    {"\xE2\x80\xA4.com", nullptr},
    {"\xEF\xB9\x92.com", nullptr},
    {"\xE2\x92\x88.com", nullptr},
    // Right-to-left labels: the bidi rule, for every label of the name.
    {"\xD7\x90\xD7\x91.com", "xn--4dbc.com"},
    {"\xD7\x90" "a.com", nullptr},
    {"a\xD7\x90.com", nullptr},
    {"0\xD7\x90.com", nullptr},
    {"1\xD7\x90.com", nullptr},
    {"\xD7\x90" "1.com", "xn--1-zhc.com"},
    {"\xD7\x90.0.com", nullptr},
    {"\xD8\xA7\xD9\xA1.com", "xn--mgb0j.com"},
    {"\xD8\xA7\xD9\xA1\xDB\xB1.com", nullptr},
    {"\xD9\xA1.com", nullptr},
    {"\xD7\x90\xCC\x81.com", "xn--lsa15l.com"},
    {"\xCC\x81" "a.com", nullptr},
    // "xn--" labels must decode to a valid label, in any letter case.
    {"xn--nxasmm1c.com", "xn--nxasmm1c.com"},
    {"XN--NXASMM1C.COM", "xn--nxasmm1c.com"},
    {"xn--zca.com", "xn--zca.com"},
    {"xn--ls8h.la", "xn--ls8h.la"},
    {"xn--a.com", nullptr},
    {"xn--.com", nullptr},
    {"xn--", nullptr},
    {"xn--ab--.com", nullptr},
    {"xn--abc.com", nullptr},
    {"xn--a-ecp.ru", nullptr},
    {"xn--1ug.com", nullptr},
    {"xn--0ug.com", nullptr},
    {"xn--a.xn--nxa", nullptr},
    {"xn--4ca-.com", nullptr},
    {"xn--ss-.com", nullptr},
    // Hyphens anywhere, empty labels and ASCII punctuation do not stop the mapping.
    {"-\xC3\xA4.com", "xn----0fa.com"},
    {"\xC3\xA4-.com", "xn----zfa.com"},
    {"ab--\xC3\xA4.com", "xn--ab---ooa.com"},
    {"\xC3\xA4..com", "xn--4ca..com"},
    {".\xC3\xA4", ".xn--4ca"},
    {"\xC3\xA4.", "xn--4ca."},
    {"\xC3\xA4_b.com", "xn--_b-uia.com"},
    {"\xC3\xA4*b.com", "xn--*b-uia.com"},
    {"-xn--4ca.com", "-xn--4ca.com"},
    {"xn--ab--c.com", nullptr},
    // Other mappings and refusals.
    {"\xC4\xB0stanbul.com", "xn--istanbul-o0e.com"},
    {"\xEF\xAC\x80.com", "ff.com"},
    {"\xE2\x85\xAB.com", "xii.com"},
    {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x9C\xD0\x95\xD0\xA0.\xD0\xA0\xD0\xA4", "xn--e1afmkfd.xn--p1ai"},
    {"a\xC2\xAD" "b.com", "ab.com"},
    {"\xEF\xBF\xBD.com", nullptr},
    {"\xE2\x84\x80.com", nullptr, "invalid domain character"},  // maps to "a/c"
    {"\xF4\x8F\xBF\xBD.com", nullptr},
};

TEST(UrlHost, AgreesWithTheWebEngine) {
    for (const HostCase& c : kEngineHosts) {
        SCOPED_TRACE(c.input);
        auto url = weburl::parse(std::string("https://") + c.input + "/x");
        if (!c.host) {
            ASSERT_FALSE(url.ok()) << url->href();
            EXPECT_EQ(url.error(), c.error);
            continue;
        }
        ASSERT_TRUE(url.ok()) << url.error();
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->path, "/x");
        // The serialised host is a fixed point: it parses to itself.
        auto again = weburl::parse(url->href());
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(again->host, c.host);
    }
}

TEST(UrlHost, NoDnsLengthLimits) {
    // Labels over 63 bytes and names over 253 bytes are the network's
    // business, not the parser's, in ASCII and beyond it alike (the web
    // engine gives the same two hosts).
    std::string umlauts;
    for (int i = 0; i < 70; ++i) umlauts += "\xC3\xA4";
    auto long_label = weburl::parse("https://" + umlauts + ".com/");
    ASSERT_TRUE(long_label.ok()) << long_label.error();
    EXPECT_EQ(long_label->host, "xn--4ca" + std::string(69, 'a') + ".com");

    const std::string ascii(300, 'a');
    auto long_name = weburl::parse("https://" + ascii + "." + umlauts + "/");
    ASSERT_TRUE(long_name.ok()) << long_name.error();
    EXPECT_EQ(long_name->host, ascii + ".xn--4ca" + std::string(69, 'a'));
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
