// The sandbox every end-to-end test runs in: private hosts on loopback, the
// test CA, the stand-in's pages, reports and scripted API, the keyring, the
// display and the recording tools.
#include <netdb.h>
#include <arpa/inet.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "harness/harness.hpp"

namespace {

using harness::http_request;
using harness::Standin;
using namespace std::chrono_literals;

// Copied from the build settings into strings, so that the tests can join them with schemes and
// paths by "+".
const std::string kWeb = std::string(settings::web_host);
const std::string kMaker = std::string(settings::maker_domain);

// Gives the numeric text of every address that the system resolver has for `host`. A failed lookup
// gives an empty list, which is how a name that does not resolve shows.
std::vector<std::string> resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo lists the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* res = nullptr;
    std::vector<std::string> out;
    if (getaddrinfo(host.c_str(), "443", &hints, &res) != 0) return out;
    for (auto* a = res; a; a = a->ai_next) {
        // The buffer is sized for the longer IPv6 text, so it holds either family.
        char buf[INET6_ADDRSTRLEN] = {};
        if (a->ai_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, buf, sizeof buf);
        else
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, buf, sizeof buf);
        out.push_back(buf);
    }
    // The list belongs to the caller only after a lookup that succeeded; the early return above
    // has nothing to free.
    freeaddrinfo(res);
    return out;
}

// Compares without regard to case, in the name and the value alike. As only the beginning must
// match, "Content-Type: text/html" also finds a header that goes on with a charset.
bool has_header(const harness::HttpReply& r, std::string_view prefix) {
    for (auto& h : r.headers)
        if (h.size() >= prefix.size() && strncasecmp(h.c_str(), prefix.data(), prefix.size()) == 0)
            return true;
    return false;
}

class StandinTest : public ::testing::Test {
protected:
    // Reports, scripted replies and recorded requests outlive a test, and the tests below count
    // them from zero.
    void SetUp() override { Standin::reset(); }
};

// The maker's domain must resolve at any depth. The last name only begins with that domain and
// lies outside it, yet it resolves too, so a page can be served from such a lookalike.
TEST_F(StandinTest, TestHostsResolveToLoopbackAndNothingElseResolves) {
    for (std::string host : {kWeb, std::string(settings::other_site), kMaker, "www." + kMaker,
                             "deep.sub." + kMaker, std::string("foreign.example.org"),
                             std::string("other.example.net"), kMaker + ".evil.test"}) {
        auto addrs = resolve(host);
        // Stops here on an empty list, since the loop below would then pass without checking an
        // address.
        ASSERT_FALSE(addrs.empty()) << host;
        for (auto& a : addrs) EXPECT_EQ(a, "127.0.0.1") << host;
    }
    // A name that exists in public DNS: an empty answer shows that lookups do not leave the
    // sandbox.
    EXPECT_TRUE(resolve("example.com").empty());
}

TEST_F(StandinTest, HttpsIsTrustedForEveryTestHost) {
    for (std::string host : {kWeb, "deep.sub." + kMaker, std::string("foreign.example.org")}) {
        auto r = http_request("GET", "https://" + host + "/__standin/ping");
        EXPECT_EQ(r.error, "") << host;
        EXPECT_EQ(r.status, 200) << host;
        EXPECT_EQ(r.body, "ok") << host;
    }
    auto plain = http_request("GET", "http://" + kWeb + "/__standin/ping");
    EXPECT_EQ(plain.status, 200) << plain.error;

    // WebKitGTK's way: GIO's TLS through glib-networking and the system trust.
    GSocketClient* client = g_socket_client_new();
    // With TLS on, connecting includes the handshake and the certificate check, so a connection
    // that is not null means that GIO accepted the test CA.
    g_socket_client_set_tls(client, TRUE);
    GError* error = nullptr;
    GSocketConnection* conn = g_socket_client_connect_to_host(client, kWeb.c_str(), 443, nullptr, &error);
    EXPECT_NE(conn, nullptr) << (error ? error->message : "");
    if (conn) g_object_unref(conn);
    if (error) g_error_free(error);
    g_object_unref(client);
}

// The query plays no part in the match: a page set with "?ignored=1" is served for "?other=2".
TEST_F(StandinTest, PagesAreServedBySchemeHostAndPath) {
    Standin::set_page("https://" + kWeb + "/t/page?ignored=1", "<p>web</p>");
    Standin::set_page("http://foreign.example.org/data", "{\"a\":1}", "application/json");

    auto web = http_request("GET", "https://" + kWeb + "/t/page?other=2");
    EXPECT_EQ(web.status, 200);
    EXPECT_EQ(web.body, "<p>web</p>");
    EXPECT_TRUE(has_header(web, "Content-Type: text/html"));

    auto foreign = http_request("GET", "http://foreign.example.org/data");
    EXPECT_EQ(foreign.body, "{\"a\":1}");
    EXPECT_TRUE(has_header(foreign, "Content-Type: application/json"));

    for (std::string missing : {"https://" + kWeb + "/t/other", "http://" + kWeb + "/t/page",
                                std::string("https://foreign.example.org/data")}) {
        auto r = http_request("GET", missing);
        EXPECT_EQ(r.status, 404) << missing;
        EXPECT_EQ(r.body, "no page") << missing;
    }

    // The panel's page is there without a set_page call, straight after the reset.
    auto panel = http_request("GET", harness::panel_start_url());
    EXPECT_EQ(panel.status, 200);
    EXPECT_NE(panel.body.find("<title>"), std::string::npos);
}

TEST_F(StandinTest, ReportsRoundTripAndResetForgetsThem) {
    auto js = http_request("GET", "https://" + kMaker + "/__standin/report.js");
    EXPECT_NE(js.body.find("pqReport"), std::string::npos);

    // A text/plain POST needs no CORS preflight, so a page of any origin can send its report
    // directly; the wildcard header in the reply lets that page read the answer.
    auto posted = http_request("POST", "https://" + kMaker + "/__standin/report",
                               R"({"name":"probe","data":{"n":1},"url":"https://x/"})",
                               {"Content-Type: text/plain", "Origin: https://foreign.example.org"});
    EXPECT_EQ(posted.status, 200);
    EXPECT_TRUE(has_header(posted, "Access-Control-Allow-Origin: *"));
    EXPECT_EQ(http_request("POST", "https://" + kWeb + "/__standin/report", "not json").status, 400);

    auto report = Standin::wait_report("probe", 2s);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ((*report)["data"]["n"], 1);
    // A report that never comes costs the whole wait and then gives no value, not an error.
    EXPECT_FALSE(Standin::wait_report("absent", 300ms).has_value());

    Standin::reset();
    EXPECT_EQ(Standin::reports(), nlohmann::json::array());
}

// Replies for one path queue up and the last one stays: three POSTs against the two scripted
// replies get 200, 401 and 401 again.
TEST_F(StandinTest, ScriptedApiRepliesInOrderAndRecordsRequests) {
    Standin::script_api("/api/auth/refresh", {{"status", 200}, {"body", R"({"token":"t1"})"}});
    Standin::script_api("/api/auth/refresh", {{"status", 401}, {"body", "no"}});
    const std::string url = std::string(settings::api_origin) + "/api/auth/refresh";
    std::vector<std::pair<long, std::string>> got;
    for (int i = 0; i < 3; ++i) {
        auto r = http_request("POST", url, R"({"refreshToken":"r"})",
                              {"Content-Type: application/json", "User-Agent: probe/1"});
        got.emplace_back(r.status, r.body);
    }
    EXPECT_EQ(got, (std::vector<std::pair<long, std::string>>{
                       {200, R"({"token":"t1"})"}, {401, "no"}, {401, "no"}}));
    // A path without a script answers 404 but is still recorded, which makes it the fourth request
    // below.
    EXPECT_EQ(http_request("POST", std::string(settings::api_origin) + "/api/sso/ticket", "{}").status, 404);

    auto reqs = Standin::api_requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0]["method"], "POST");
    EXPECT_EQ(reqs[0]["path"], "/api/auth/refresh");
    // Header names are recorded in lower case, whatever case the client sent.
    EXPECT_EQ(reqs[0]["headers"]["user-agent"], "probe/1");
    EXPECT_EQ(reqs[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(reqs[0]["body"], R"({"refreshToken":"r"})");
    EXPECT_EQ(reqs[3]["path"], "/api/sso/ticket");
}

TEST_F(StandinTest, StalledRepliesHoldTheClientWithoutBlockingOthers) {
    Standin::script_api("/api/sso/ticket", {{"stall", "before-headers"}});
    const std::string body = R"({"token":"abcdefgh"})";
    Standin::script_api("/api/auth/refresh", {{"stall", "mid-body"}, {"body", body}});
    const std::string origin(settings::api_origin);

    // The client's own limit of 1500 ms ends the exchange. No header has arrived by then, so the
    // status is still 0.
    auto before = http_request("POST", origin + "/api/sso/ticket", "{}", {}, 1500ms);
    EXPECT_NE(before.error, "");
    EXPECT_EQ(before.status, 0);

    auto mid = http_request("POST", origin + "/api/auth/refresh", "{}", {}, 1500ms);
    EXPECT_NE(mid.error, "");
    // Status and headers came before the stall, so a reply can carry 200 and an error at once;
    // callers have to look at both.
    EXPECT_EQ(mid.status, 200);
    // The body has 20 characters, so the client holds the first 10, which end just after the quote
    // that opens the token.
    EXPECT_EQ(mid.body, body.substr(0, body.size() / 2));

    // The stalled exchanges still wait; the stand-in goes on answering.
    EXPECT_EQ(http_request("GET", "https://" + kWeb + "/__standin/ping").status, 200);
}

TEST_F(StandinTest, CookieEndpoints) {
    auto set = http_request("GET", "https://" + kWeb + "/__standin/setcookie?name=sid&value=42");
    // Secure means that a browser sends this cookie back over https only, and Max-Age keeps it
    // beyond the browser session.
    EXPECT_TRUE(has_header(set, "Set-Cookie: sid=42; Path=/; Max-Age=3600; Secure"));
    auto echo = http_request("GET", "https://" + kWeb + "/__standin/echo-cookies", {}, {"Cookie: a=1; b=2"});
    EXPECT_EQ(echo.body, "a=1; b=2");
}

TEST(Sandbox, KeyringStoresAndFindsASecretWithoutPrompt) {
    // secret-tool reads the secret from its standard input; printf adds no newline, so the lookup
    // must give exactly these six characters. A keyring that asked for a password would run into
    // the time limit.
    auto store = harness::run_program(
        {.args = {"-c", "printf s3cret | secret-tool store --label=probe service pq-probe username u"},
         .path = "bash"},
        20s);
    ASSERT_EQ(store.status, 0) << store.err;
    auto lookup = harness::run_program({.args = {"lookup", "service", "pq-probe", "username", "u"},
                                        .path = "secret-tool"},
                                       20s);
    EXPECT_EQ(lookup.status, 0) << lookup.err;
    EXPECT_EQ(lookup.out, "s3cret");
}

TEST(Sandbox, DisplayAnswersWithAWindowManager) {
    auto info = harness::run_program({.path = "xdpyinfo"}, 10s);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("1920x1080"), std::string::npos);
    // A window manager that follows EWMH sets this property on the root window; a bare X server
    // does not have it.
    EXPECT_TRUE(harness::x_window_property("root", "_NET_SUPPORTING_WM_CHECK").has_value());
}

TEST(Sandbox, SpeechAndOpenToolsAreRecorded) {
    auto r = harness::run_program({.args = {"-r", "10", "say \"it\"\n"}, .path = "spd-say"}, 10s);
    EXPECT_EQ(r.status, 0);
    harness::run_program({.args = {"/tmp/x.deb"}, .path = "xdg-open"}, 10s);
    // The record can hold calls made by earlier tests, so only the last one is compared, and
    // back() needs a list that is not empty.
    auto said = harness::recorded_calls("spd-say");
    ASSERT_FALSE(said.empty());
    // Each argument is kept as an element of its own, with its quotes and newline unchanged.
    EXPECT_EQ(said.back(), (nlohmann::json{"-r", "10", "say \"it\"\n"}));
    auto opened = harness::recorded_calls("xdg-open");
    ASSERT_FALSE(opened.empty());
    // The braces make an array of one string here, not a plain string, which matches a call with a
    // single argument.
    EXPECT_EQ(opened.back(), (nlohmann::json{"/tmp/x.deb"}));
}

}  // namespace

namespace {

TEST(Harness, ProgramRunnerCapturesOutputAndStatus) {
    // More than a pipe holds, while nobody reads until the end.
    auto chatty = harness::run_program(
        {.args = {"-c", "head -c 1000000 /dev/zero | tr '\\0' e >&2; printf out; exit 3"},
         .env = {{"PQ_PROBE", "v"}},
         .path = "bash"},
        20s);
    EXPECT_EQ(chatty.status, 3);
    EXPECT_EQ(chatty.out, "out");
    // The child blocks once the pipe is full, so the full count proves that the runner drains
    // standard error while the program runs.
    EXPECT_EQ(chatty.err.size(), 1000000u);

    // The shell form used for HOME prints "unset" only if the variable is absent; an empty HOME
    // would give "v/". So this tells removing a variable from emptying it.
    auto env = harness::run_program(
        {.args = {"-c", "printf '%s/%s' \"$PQ_PROBE\" \"${HOME-unset}\""}, .env = {{"PQ_PROBE", "v"}},
         .unset_env = {"HOME"}, .path = "bash"});
    EXPECT_EQ(env.out, "v/unset");

    // exec puts sleep in the place of the shell under the same process id, so the signal reaches
    // the sleeping program itself.
    harness::Program sleeper({.args = {"-c", "echo started >&2; exec sleep 30"}, .path = "bash"});
    EXPECT_TRUE(sleeper.wait_stderr("started", 5s));
    EXPECT_FALSE(sleeper.wait(100ms).has_value());
    sleeper.terminate();
    // Death by a signal is reported as 128 plus its number, here 128 + 15 = 143. The wait of 0 ms
    // leaves no time to end, so the status must be ready when terminate() returns.
    EXPECT_EQ(sleeper.wait(0ms), 128 + SIGTERM);
}

}  // namespace
