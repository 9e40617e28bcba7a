// The sign-in web exchanges against the stand-in's scripted platform API over
// real HTTPS.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "harness/harness.hpp"
#include "shared_signin/net.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using harness::Standin;
using nlohmann::json;
using shared_signin::NetFailure;

class Net : public ::testing::Test {
protected:
    void SetUp() override { Standin::reset(); }
    // A stall scripted by one test would otherwise keep its connection open beyond that test.
    void TearDown() override { Standin::reset(); }  // releases stalled replies

    static void reply(const std::string& path, int status, const std::string& body, const char* stall = "none") {
        Standin::script_api(path, json{{"status", status}, {"body", body}, {"stall", stall}});
    }

    // The one request the stand-in received.
    static json only_request() {
        // A wrong count is recorded as a failure but does not stop the test. With no request an
        // empty object is returned, so the callers' lookups give null and fail as comparisons
        // instead of crashing.
        json all = Standin::api_requests();
        EXPECT_EQ(all.size(), 1u) << all.dump();
        return all.empty() ? json::object() : all.back();
    }

    shared_signin::HttpClient client_ = shared_signin::signin_http_client();
};

// Turns a result into one word, "ok" or the failure code, so that the case tables can hold
// successes and failures in the same column.
template <class T>
std::string outcome(const base::Result<T, NetFailure>& r) {
    return r.ok() ? "ok" : std::string(shared_signin::net_failure_code(r.error()));
}

// The stall tests below take their time limits from this request timeout of 8000 ms, so a change
// here has to be carried over to them.
TEST_F(Net, Client) {
    EXPECT_EQ(client_.connect_timeout, 4000ms);
    EXPECT_EQ(client_.request_timeout, 8000ms);
    EXPECT_EQ(client_.user_agent, "PelkoDesktop-Signin/0.1.0");
}

// The status is judged before the body: 403 and 500 fail even with a complete token pair. 401 and
// 403 mean "refused", other statuses outside 2xx mean "unavailable", and only a 2xx reply can
// become "bad-reply" through its body, as the empty 204 does.
TEST_F(Net, StatusesAndBodies) {
    struct Case {
        int status;
        std::string body;
        const char* expected;
    };
    // A good body is one JSON object with both fields as strings. Trailing text, a missing field,
    // a number or null spoils it, and so do 200 nested arrays, while surrounding white space,
    // extra fields and an empty token are accepted.
    const Case cases[] = {
        {401, "{}", "refused"},
        {403, "{\"token\":\"a\",\"refreshToken\":\"b\"}", "refused"},
        {400, "{}", "unavailable"},
        {404, "{}", "unavailable"},
        {429, "{}", "unavailable"},
        {500, "{\"token\":\"a\",\"refreshToken\":\"b\"}", "unavailable"},
        {301, "{}", "unavailable"},  // redirects are not followed
        {204, "", "bad-reply"},
        {200, "null", "bad-reply"},
        {200, "[\"a\",\"b\"]", "bad-reply"},
        {200, "7", "bad-reply"},
        {200, "not json", "bad-reply"},
        {200, "{\"token\":\"a\",\"refreshToken\":\"b\"} x", "bad-reply"},
        {200, "{\"token\":\"a\"}", "bad-reply"},
        {200, "{\"token\":1,\"refreshToken\":\"b\"}", "bad-reply"},
        {200, "{\"token\":\"a\",\"refreshToken\":null}", "bad-reply"},
        {200, std::string(200, '[') + std::string(200, ']'), "bad-reply"},
        {200, " {\"token\":\"\",\"refreshToken\":\"b\",\"more\":[1]} \n", "ok"},
        {201, "{\"token\":\"a\",\"refreshToken\":\"b\"}", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 60));
        // Reset in each round, because the check for exactly one request would otherwise count
        // those of earlier cases.
        Standin::reset();
        // The Location header goes out with every case. It matters for 301, where a client that
        // followed redirects would leave for another host and not report "unavailable".
        Standin::script_api("/api/auth/refresh", json{{"status", c.status},
                                                      {"body", c.body},
                                                      {"headers", {{"Location", "https://elsewhere.example/"}}}});
        EXPECT_EQ(outcome(shared_signin::refresh_tokens(client_, "rt")), c.expected);
        EXPECT_EQ(Standin::api_requests().size(), 1u);  // no second request, nothing followed
    }
}

TEST_F(Net, RefreshRequestAndReply) {
    // The fields come in the reverse order with an unknown one added, which shows that they are
    // looked up by name.
    reply("/api/auth/refresh", 200, "{\"refreshToken\":\"new-rt\",\"token\":\"\",\"extra\":{}}");
    auto r = shared_signin::refresh_tokens(client_, " rt with \"quotes\" \\ and spaces ");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->token, "");
    EXPECT_EQ(r->refresh_token, "new-rt");
    json req = only_request();
    EXPECT_EQ(req["method"], "POST");
    EXPECT_EQ(req["path"], "/api/auth/refresh");
    // Compared as raw text, not as parsed JSON, so the escaping of quotes and backslash, the kept
    // outer spaces and the absence of any other field are all fixed.
    EXPECT_EQ(req["body"], "{\"refreshToken\":\" rt with \\\"quotes\\\" \\\\ and spaces \"}");
    EXPECT_EQ(req["headers"]["content-type"], "application/json");
    EXPECT_EQ(req["headers"]["user-agent"], "PelkoDesktop-Signin/0.1.0");
    EXPECT_FALSE(req["headers"].contains("authorization"));
}

// A ticket has to be a string of at least 16 characters: "0123456789abcdef" has 16 and passes, the
// same without its "f" has 15 and fails. The long number fails because of its type, whatever its
// length.
TEST_F(Net, MintTicket) {
    struct Case {
        std::string body;
        const char* expected;
    };
    const Case cases[] = {
        {"{\"ticket\":\"0123456789abcdef\"}", "ok"},
        {"{\"ticket\":\"0123456789abcdef-and-more\",\"x\":1}", "ok"},
        {"{\"ticket\":\"0123456789abcde\"}", "bad-reply"},
        {"{\"ticket\":1234567890123456789}", "bad-reply"},
        {"{\"ticket\":null}", "bad-reply"},
        {"{}", "bad-reply"},
        {"[\"0123456789abcdef\"]", "bad-reply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Standin::reset();
        reply("/api/sso/ticket", 200, c.body);
        // A tab is allowed inside a header value, so this token must arrive unchanged. The next
        // test covers the control characters that are not.
        auto r = shared_signin::mint_ticket(client_, "access\ttoken");
        EXPECT_EQ(outcome(r), c.expected);
        if (r.ok()) {
            EXPECT_EQ(*r, json::parse(c.body)["ticket"].get<std::string>());
        }
        json req = only_request();
        EXPECT_EQ(req["method"], "POST");
        EXPECT_EQ(req["path"], "/api/sso/ticket");
        EXPECT_EQ(req["body"], "{\"panel\":\"ovra-desktop\"}");
        EXPECT_EQ(req["headers"]["authorization"], "Bearer access\ttoken");
        EXPECT_EQ(req["headers"]["content-type"], "application/json");
        EXPECT_EQ(req["headers"]["user-agent"], "PelkoDesktop-Signin/0.1.0");
    }
}

TEST_F(Net, MintWithABadHeaderValueSendsNothing) {
    // A good reply is scripted on purpose: if a token did get sent, the outcome would be "ok" and
    // not "unavailable", and the request would be recorded.
    reply("/api/sso/ticket", 200, "{\"ticket\":\"0123456789abcdef\"}");
    for (const char* token : {"line\nfeed", "carriage\rreturn", "nul\x01", "del\x7f"}) {
        EXPECT_EQ(outcome(shared_signin::mint_ticket(client_, token)), "unavailable") << token;
    }
    EXPECT_TRUE(Standin::api_requests().empty());
}

TEST_F(Net, RedeemTicket) {
    struct Case {
        std::string body;
        const char* expected;
    };
    // The user id must be a non-empty string inside a user object. The two tokens must be present
    // as strings but may be empty, as the second case shows.
    const Case cases[] = {
        {"{\"user\":{\"id\":\"u_1\",\"name\":\"x\"},\"token\":\"at\",\"refreshToken\":\"rt\"}", "ok"},
        {"{\"user\":{\"id\":\"u_1\"},\"token\":\"\",\"refreshToken\":\"\"}", "ok"},
        {"{\"user\":{\"id\":\"\"},\"token\":\"at\",\"refreshToken\":\"rt\"}", "bad-reply"},
        {"{\"user\":{\"id\":7},\"token\":\"at\",\"refreshToken\":\"rt\"}", "bad-reply"},
        {"{\"user\":\"u_1\",\"token\":\"at\",\"refreshToken\":\"rt\"}", "bad-reply"},
        {"{\"token\":\"at\",\"refreshToken\":\"rt\"}", "bad-reply"},
        {"{\"user\":{\"id\":\"u_1\"},\"refreshToken\":\"rt\"}", "bad-reply"},
        {"{\"user\":{\"id\":\"u_1\"},\"token\":\"at\"}", "bad-reply"},
        {"{\"user\":{\"id\":\"u_1\"},\"token\":\"at\",\"refreshToken\":[]}", "bad-reply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Standin::reset();
        reply("/api/sso/client-session", 200, c.body);
        // The characters "+", "/" and "=" would change under URL encoding. In the JSON body they
        // have to stay as they are.
        auto r = shared_signin::redeem_ticket(client_, "tick+et/=");
        EXPECT_EQ(outcome(r), c.expected);
        json req = only_request();
        EXPECT_EQ(req["path"], "/api/sso/client-session");
        EXPECT_EQ(req["body"], "{\"ticket\":\"tick+et/=\"}");
        EXPECT_FALSE(req["headers"].contains("authorization"));
    }
    // The loop ends with a bad reply still scripted, so a good one is set up again to check the
    // values of the fields.
    Standin::reset();
    reply("/api/sso/client-session", 200, "{\"user\":{\"id\":\"u_1\"},\"token\":\"at\",\"refreshToken\":\"rt\"}");
    auto r = shared_signin::redeem_ticket(client_, "t");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->user_id, "u_1");
    EXPECT_EQ(r->token, "at");
    EXPECT_EQ(r->refresh_token, "rt");
}

TEST_F(Net, LogoutEverywhere) {
    // The call gives the test no result to check, so what is tested is that exactly one request
    // goes out, whether the server accepts, refuses or fails.
    for (int status : {200, 401, 500}) {
        Standin::reset();
        reply("/api/auth/logout", status, "whatever");
        shared_signin::logout_everywhere(client_, "rt-1");
        json req = only_request();
        EXPECT_EQ(req["method"], "POST");
        EXPECT_EQ(req["path"], "/api/auth/logout");
        EXPECT_EQ(req["body"], "{\"everywhere\":true,\"refreshToken\":\"rt-1\"}");
        EXPECT_EQ(req["headers"]["content-type"], "application/json");
    }
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(Net, StallBeforeHeadersEndsAfterTheRequestTimeout) {
    reply("/api/auth/refresh", 200, "{\"token\":\"a\",\"refreshToken\":\"b\"}", "before-headers");
    auto start = Clock::now();
    EXPECT_EQ(outcome(shared_signin::refresh_tokens(client_, "rt")), "unavailable");
    // The lower bound is the 8 s request timeout less 0.1 s of tolerance. It proves that the
    // client really waited and did not fail early for some other reason.
    EXPECT_GE(seconds_since(start), 7.9);
    EXPECT_LE(seconds_since(start), 10.5);  // its time-out and room for a loaded machine

    // Signing out must not hang on a dead server either. Only the upper bound is checked, as there
    // is no outcome to compare.
    reply("/api/auth/logout", 200, "", "before-headers");
    start = Clock::now();
    shared_signin::logout_everywhere(client_, "rt");
    EXPECT_LE(seconds_since(start), 10.5);  // its time-out and room for a loaded machine
}

// The 200 status has already arrived when the body gets stuck, so the failure counts against the
// reply. A stall before the headers gives "unavailable" instead.
TEST_F(Net, StallInTheMiddleOfA2xxBodyIsABadReply) {
    reply("/api/sso/ticket", 200, "{\"ticket\":\"0123456789abcdef0123456789\"}", "mid-body");
    const auto start = Clock::now();
    EXPECT_EQ(outcome(shared_signin::mint_ticket(client_, "at")), "bad-reply");
    // The headers come at once; the body then gets its own 8 s.
    EXPECT_GE(seconds_since(start), 7.9);
    EXPECT_LE(seconds_since(start), 10.5);  // its time-out and room for a loaded machine
}

// A 500 settles the outcome by itself. If the client read the body first, it would be held up by
// the stall until its timeout.
TEST_F(Net, StalledBodyOfAnErrorStatusIsNotRead) {
    reply("/api/auth/refresh", 500, "{\"token\":\"a\",\"refreshToken\":\"b\"}", "mid-body");
    const auto start = Clock::now();
    EXPECT_EQ(outcome(shared_signin::refresh_tokens(client_, "rt")), "unavailable");
    EXPECT_LE(seconds_since(start), 4.0);  // well before the 8 s a read of the body would take
}

}  // namespace
