/*
 * Checks window labels against Glob, page addresses against UrlPattern, and AccessTable::check,
 * which applies both to pick the entries that admit a command. Three helpers compile or parse
 * text, so that most cases are rows of strings. The pattern tests come first and need no table;
 * the AccessCheck tests then run against a small table built anew for each of them. There an empty
 * result means refusal, and several tests also compare the returned pointers with the addresses of
 * the table's own entries.
 */
#include "wvl/acl.hpp"

#include <gtest/gtest.h>

namespace {

using wvl::AccessEntry;
using wvl::AccessTable;
using wvl::Glob;
using wvl::PageOrigin;
using wvl::UrlPattern;

// Uses EXPECT because gtest's ASSERT macros return without a value and so work only in void
// functions. A pattern that fails to compile is reported by its text.
Glob glob(std::string_view p) {
    auto g = Glob::compile(p);
    EXPECT_TRUE(g.ok()) << p;
    return std::move(g.value());
}

// As glob, but the compiler's error text is reported along with the pattern.
UrlPattern pattern(std::string_view p) {
    auto u = UrlPattern::compile(p);
    EXPECT_TRUE(u.ok()) << p << ": " << (u.ok() ? "" : u.error());
    return std::move(u.value());
}

// Patterns are matched against a parsed address, not raw text, so the address of a case has to
// parse first.
weburl::Url url(std::string_view text) {
    auto u = weburl::parse(text);
    EXPECT_TRUE(u.ok()) << text;
    return std::move(u.value());
}

TEST(Glob, MatchesWholeLabelsByteForByte) {
    struct Case { const char* pattern; const char* label; bool match; };
    // A star stands for zero or more characters, and the fixed parts around it may not overlap:
    // "ab*ab" needs at least four characters, so "aba" fails and "abab" passes. An empty pattern
    // matches just the empty label. The last two rows hold UTF-8 bytes in the pattern, which are
    // compared like other bytes.
    const Case cases[] = {
        {"main", "main", true},        {"main", "Main", false},       {"main", "main2", false},
        {"main", "mai", false},        {"main", "", false},           {"", "", true},
        {"", "x", false},              {"game-*", "game-", true},     {"game-*", "game-7", true},
        {"game-*", "game", false},     {"game-*", "Game-7", false},   {"game-*", "xgame-7", false},
        {"*", "", true},               {"**", "anything", true},      {"*-end", "-end", true},
        {"*-end", "a-end-x", false},   {"a*a", "a", false},           {"a*a", "aa", true},
        {"ab*ab", "aba", false},       {"ab*ab", "abab", true},       {"a*b*c", "a-b-c", true},
        {"a*b*c", "acb", false},       {"*b*b*", "xbyb", true},       {"*b*b*", "xby", false},
        {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},                     {"\xc3\xa9*", "E", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(glob(c.pattern).matches(c.label), c.match) << '"' << c.pattern << "\" vs \"" << c.label << '"';
}

TEST(UrlPattern, MatchesTable) {
    struct Case { const char* pattern; const char* address; bool match; };
    // A pattern without a port accepts the scheme's default port, so ":443" passes for https and
    // ":8443" fails. In "*.example.org" the dot belongs to the fixed part: "badexample.org" lacks
    // it and "example.org" has no label before it. A name such as ":page" takes one path segment
    // that is not empty, so "/docs/a/b" and "/docs/" both fail. The row with "%C3%A9" shows that a
    // pattern may hold the letter itself where the address has it percent-encoded.
    const Case cases[] = {
        // A bare origin: any path, query and fragment; default port only.
        {"https://app.example.org", "https://app.example.org", true},
        {"https://app.example.org", "https://APP.example.org:443/a/b?x=1&y#frag", true},
        {"https://app.example.org", "https://user:pw@app.example.org/", true},
        {"https://app.example.org", "http://app.example.org/", false},
        {"https://app.example.org", "https://app.example.org:8443/", false},
        {"https://app.example.org", "https://other.example.org/", false},
        {"https://app.example.org", "https://app.example.org.evil.test/", false},
        {"https://app.example.org", "wss://app.example.org/", false},
        // A wildcard host: one or more labels in front of the domain.
        {"https://*.example.org", "https://a.example.org/", true},
        {"https://*.example.org", "https://a.b.c.example.org/deep/path?q#f", true},
        {"https://*.example.org", "https://example.org/", false},
        {"https://*.example.org", "https://.example.org/", false},
        {"https://*.example.org", "https://badexample.org/", false},
        {"https://*.example.org", "https://a.example.org.evil.test/", false},
        {"https://*.example.org", "http://a.example.org/", false},
        {"https://*.example.org", "https://a.example.org:444/", false},
        {"https://*", "https://anything.test/", true},
        // "/" stands for every path; other paths are matched.
        {"https://app.example.org/", "https://app.example.org/x/y", true},
        {"https://app.example.org/docs/*", "https://app.example.org/docs/a/b", true},
        {"https://app.example.org/docs/*", "https://app.example.org/docs/", true},
        {"https://app.example.org/docs/*", "https://app.example.org/docs", false},
        {"https://app.example.org/docs/*", "https://app.example.org/other", false},
        {"https://app.example.org/docs/:page", "https://app.example.org/docs/intro", true},
        {"https://app.example.org/docs/:page", "https://app.example.org/docs/a/b", false},
        {"https://app.example.org/docs/:page", "https://app.example.org/docs/", false},
        {"https://app.example.org/caf\xc3\xa9", "https://app.example.org/caf%C3%A9", true},
        // Ports.
        {"https://app.example.org:8443", "https://app.example.org:8443/", true},
        {"https://app.example.org:8443", "https://app.example.org/", false},
        {"https://app.example.org:443", "https://app.example.org/", true},
        {"https://app.example.org:*", "https://app.example.org:1234/", true},
        // Query and fragment, when given, are matched; the one not given is free.
        {"https://app.example.org/?mode=1", "https://app.example.org/any?mode=1#f", true},
        {"https://app.example.org/?mode=1", "https://app.example.org/?mode=2", false},
        {"https://app.example.org/?mode=1", "https://app.example.org/", false},
        {"https://app.example.org/#top", "https://app.example.org/?a=b#top", true},
        {"https://app.example.org/#top", "https://app.example.org/#bottom", false},
        // Scheme wildcards and escapes.
        {"http*://app.example.org", "http://app.example.org/", true},
        {"http*://app.example.org", "https://app.example.org/", true},
        {"http*://app.example.org", "ftp://app.example.org/", false},
        {"https://app.example.org/a\\*b", "https://app.example.org/a*b", true},
        {"https://app.example.org/a\\*b", "https://app.example.org/axb", false},
    };
    // Each row compiles its pattern anew, and EXPECT lets the remaining rows run after a mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(pattern(c.pattern).matches(url(c.address)), c.match) << c.pattern << " vs " << c.address;
}

TEST(UrlPattern, RefusesWhatItCannotCompile) {
    // The place of a "?" matters: after ":id" it is a modifier and refused, while in "/?mode=1" of
    // the table above it starts the query.
    const char* bad[] = {
        "",                                  // nothing
        "app.example.org/path",              // no scheme
        "https://app.example.org/(\\d+)",    // regular expression
        "https://{www.}?app.example.org",    // group
        "https://app.example.org/:id?",      // modifier
        "https://app.example.org/*+",        // modifier
        "https://app example.org",           // space in the host
        "https://app.example.org:80a",       // port with a letter
        "ht tps://app.example.org",          // space in the scheme
    };
    // Calls compile directly, since the pattern helper would report the expected refusal as a
    // failure.
    for (const char* p : bad) EXPECT_FALSE(UrlPattern::compile(p).ok()) << p;
}

TEST(UrlPattern, CopiesOwnTheirCompiledForm) {
    // Held in an optional so that the original can be destroyed while its copies live on.
    std::optional<UrlPattern> original = pattern("https://*.example.org");
    UrlPattern copy = *original;
    // Starts out with a different pattern, so that the assignment has an old compiled form to
    // replace.
    UrlPattern assigned = pattern("https://other.test");
    assigned = copy;
    // From here on the copies are all that is left; a copy that merely pointed into the original
    // would now read freed memory.
    original.reset();
    EXPECT_EQ(copy.source(), "https://*.example.org");
    EXPECT_TRUE(copy.matches(url("https://a.example.org/")));
    EXPECT_TRUE(assigned.matches(url("https://a.example.org/")));
    // The host accepted before the assignment must no longer match.
    EXPECT_FALSE(assigned.matches(url("https://other.test/")));
}

// A table shaped like a real grant: every key with a local entry, an exact
// remote host and a wildcard remote host, for three window-label patterns.
class AccessCheck : public ::testing::Test {
protected:
    // Gtest builds a new fixture for each test, so a test may add entries or flip has_app_manifest
    // without touching the others. Every key gets its own vector, hence entries with equal content
    // but different addresses.
    void SetUp() override {
        for (const char* key : {"do_thing", "plugin:window|title"}) table.allowed[key] = entries();
        table.has_app_manifest = true;
    }

    // Tests rely on this order: 0 is local, 1 the exact host, 2 the wildcard host. The address
    // app.example.org satisfies both 1 and 2.
    static std::vector<AccessEntry> entries() {
        std::vector<AccessEntry> out(3);
        out[0].origin.local = true;
        out[1].origin.remote = pattern("https://app.example.org");
        out[2].origin.remote = pattern("https://*.example.org");
        for (auto& e : out)
            for (const char* g : {"main", "game-*", "private-*"}) e.window_labels.push_back(glob(g));
        return out;
    }

    // Passes the window label as the webview label too. The entries made by entries() have no
    // webview patterns, so their window patterns decide. The parsed URL lives only until the
    // return, while the results point at entries of the table.
    std::vector<const AccessEntry*> remote(std::string_view key, std::string_view window, std::string_view address) {
        weburl::Url u = url(address);
        return table.check(key, window, window, PageOrigin{false, &u});
    }
    // A local page is marked by the flag alone and comes without a URL.
    std::vector<const AccessEntry*> local(std::string_view key, std::string_view window = "main") {
        return table.check(key, window, window, PageOrigin{true, nullptr});
    }

    AccessTable table;
};

TEST_F(AccessCheck, KeepsTheEntriesThatMatchTheOrigin) {
    const auto& e = table.allowed.find("do_thing")->second;

    // Path, query and fragment are free for a bare origin, so both remote entries are kept, in
    // table order.
    auto exact = remote("do_thing", "main", "https://app.example.org/panel?x=1#y");
    ASSERT_EQ(exact.size(), 2u);
    EXPECT_EQ(exact[0], &e[1]);
    EXPECT_EQ(exact[1], &e[2]);

    auto sub = remote("plugin:window|title", "main", "https://deep.sub.example.org/");
    ASSERT_EQ(sub.size(), 1u);
    // Compared with the entry under the plugin key: the one under do_thing has the same content
    // but another address.
    EXPECT_EQ(sub[0], &table.allowed.find("plugin:window|title")->second[2]);

    auto loc = local("do_thing");
    ASSERT_EQ(loc.size(), 1u);
    EXPECT_EQ(loc[0], &e[0]);

    // Each address misses for its own reason: the scheme, no label before the domain, a foreign
    // host, the port.
    for (const char* address : {"http://app.example.org/", "https://example.org/", "https://foreign.test/",
                                "https://app.example.org:8443/"})
        EXPECT_TRUE(remote("do_thing", "main", address).empty()) << address;
    // A remote page without a URL matches no entry, and is not taken for a local one.
    EXPECT_TRUE(table.check("do_thing", "main", "main", PageOrigin{false, nullptr}).empty());
}

TEST_F(AccessCheck, WindowLabelDecides) {
    struct Case { const char* label; bool pass; };
    // "main" has no star, so "main-2" fails; "private-*" requires the hyphen, so "privatex" fails.
    const Case cases[] = {{"main", true},      {"game-", true},    {"game-12", true},  {"private-x", true},
                          {"Main", false},     {"main-2", false},  {"privatex", false}, {"other", false},
                          {"", false}};
    for (const Case& c : cases) {
        // The same label must give the same answer for a remote and a local page, since the three
        // entries carry equal label patterns.
        EXPECT_EQ(!remote("do_thing", c.label, "https://app.example.org/").empty(), c.pass) << c.label;
        EXPECT_EQ(!local("do_thing", c.label).empty(), c.pass) << c.label;
    }
}

TEST_F(AccessCheck, KeysAreComparedByteForByte) {
    // The window and address used here pass for a known key, so the key alone causes the refusal.
    // A prefix, a trailing space and a change of case all count as other keys.
    for (const char* key : {"do_thin", "do_thing ", "Do_thing", "plugin:window|set_size", "plugin:Window|title", ""})
        EXPECT_TRUE(remote(key, "main", "https://app.example.org/").empty()) << key;
}

TEST_F(AccessCheck, AMatchingDeniedEntryRefuses) {
    // Narrower than the allowed entries in both origin and label, so that each part can be missed
    // on its own below.
    AccessEntry deny;
    deny.origin.remote = pattern("https://app.example.org");
    deny.window_labels.push_back(glob("game-*"));
    table.denied["do_thing"].push_back(std::move(deny));

    // Allowed entries match this call as well; the denied one outweighs them.
    EXPECT_TRUE(remote("do_thing", "game-1", "https://app.example.org/").empty());
    EXPECT_FALSE(remote("do_thing", "main", "https://app.example.org/").empty());      // other window
    // The host b.example.org is still admitted by the wildcard entry and lies outside the denied
    // origin.
    EXPECT_FALSE(remote("do_thing", "game-1", "https://b.example.org/").empty());      // other origin
    EXPECT_FALSE(remote("plugin:window|title", "game-1", "https://app.example.org/").empty());
}

TEST_F(AccessCheck, WebviewLabelAloneCanAdmit) {
    // Has no window patterns at all, so just the webview label can admit. In the second check
    // neither label fits and the result is empty.
    AccessEntry e;
    e.origin.local = true;
    e.webview_labels.push_back(glob("panel-*"));
    table.allowed["embedded_only"].push_back(std::move(e));
    EXPECT_EQ(table.check("embedded_only", "elsewhere", "panel-1", PageOrigin{true, nullptr}).size(), 1u);
    EXPECT_TRUE(table.check("embedded_only", "elsewhere", "other", PageOrigin{true, nullptr}).empty());
}

TEST_F(AccessCheck, WithoutAppManifestOwnCommandsFromLocalPagesSkipTheTable) {
    table.has_app_manifest = false;
    // The key is in no list, so the entry returned is not one of the table's: it is local, without
    // window labels and without a scope key.
    auto pass = local("not_in_table", "any-window");
    ASSERT_EQ(pass.size(), 1u);
    EXPECT_TRUE(pass[0]->origin.local);
    EXPECT_TRUE(pass[0]->window_labels.empty());
    EXPECT_FALSE(pass[0]->scope_key.has_value());

    // Plugin commands and remote pages are still checked.
    EXPECT_TRUE(local("plugin:window|set_size").empty());
    EXPECT_TRUE(remote("not_in_table", "main", "https://app.example.org/").empty());
    // A remote page still gets a command that the table grants, so the refusal just above is due
    // to the key.
    EXPECT_FALSE(remote("do_thing", "main", "https://app.example.org/").empty());

    // The call that passed at the start differs from this one in the window label and the flag;
    // with the flag set, the missing key is refused again.
    table.has_app_manifest = true;
    EXPECT_TRUE(local("not_in_table").empty());
}

}  // namespace
