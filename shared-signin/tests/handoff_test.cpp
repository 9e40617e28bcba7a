// The hand-off address and its parts.
#include <gtest/gtest.h>

#include <string>

#include "build_settings.hpp"
#include "shared_signin/url.hpp"

namespace {

TEST(Handoff, NextPathOf) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://app.example/a/b?x=1#f", "/a/b?x=1#f"},
        {"https://app.example:8443", "/"},
        {"https://app.example?x=1", "/?x=1"},
        {"https://app.example#top", "/#top"},
        {"https://app.example//a//b", "/a//b"},
        {"https://app.example////", "/"},
        {"  /a/b \n", "/a/b"},
        {"\xE3\x80\x80/a/b\xC2\xA0", "/a/b"},  // Unicode white space
        {"a/b", "/b"},
        {"a", "/"},
        {"?q", "/?q"},
        {"#", "/#"},
        {"", "/"},
        {"/x?u=p://z/w", "/w"},
        {"//", "/"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(shared_signin::next_path_of(input), expected);
    }
}

TEST(Handoff, PercentEncodeComponent) {
    EXPECT_EQ(shared_signin::percent_encode_component("/a b?x=1"), "%2Fa%20b%3Fx%3D1");
    EXPECT_EQ(shared_signin::percent_encode_component(""), "");
    EXPECT_EQ(shared_signin::percent_encode_component("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(shared_signin::percent_encode_component("&%+#:@!*'()"), "%26%25%2B%23%3A%40%21%2A%27%28%29");
    EXPECT_EQ(shared_signin::percent_encode_component("\xC3\xA9\x7f\x01"), "%C3%A9%7F%01");
}

TEST(Handoff, Address) {
    const std::string origin(settings::api_origin);
    EXPECT_EQ(shared_signin::handoff_url("T-1.x_~", "/"), origin + "/api/sso/session?ticket=T-1.x_~&next=%2F");
    EXPECT_EQ(shared_signin::handoff_url("a+b/c=", "/app/quennet?standalone=1&sv=2"),
              origin + "/api/sso/session?ticket=a%2Bb%2Fc%3D&next=%2Fapp%2Fquennet%3Fstandalone%3D1%26sv%3D2");
    EXPECT_EQ(shared_signin::handoff_url("", ""), origin + "/api/sso/session?ticket=&next=");
}

}  // namespace
