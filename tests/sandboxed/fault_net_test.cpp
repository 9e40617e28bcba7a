// The platform API exchanges against a server that fails: nothing listens,
// no answer comes, the connection is reset in the middle of a body, a 2xx
// body never ends (trickling or flooding), a body is not UTF-8, a body is
// huge. Every exchange ends within its time-outs with its failure kind, and
// no token shows in any diagnostic line of the library or of the program.
//
// Each case runs in a child of this binary in a network namespace of its
// own (the sandbox lets us make one): there the API host still resolves to
// 127.0.0.1, but port 443 is served by the scripted TLS server below, with the
// sandbox's test certificate, or by nothing at all.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_page.hpp"
#include "harness/harness.hpp"
#include "shared_signin/net.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/vault.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// What the exchanges send, and what the servers' replies carry: none of it
// may appear in a diagnostic line.
const std::string kAccess = "access-SECRET-4f1c9a";
const std::string kTicket = "ticket-SECRET-77b2e0d5";
const std::string kRefresh = "refresh-SECRET-0c3d9e1f";
const std::string kReplyTicket = "reply-ticket-SECRET-5a6b7c8d";
const std::string kReplyToken = "reply-token-SECRET-1e2f";
const std::string kReplyRefresh = "reply-refresh-SECRET-9a8b";
const std::vector<std::string> kSecrets = {kAccess, kTicket, kRefresh, kReplyTicket, kReplyToken, kReplyRefresh};

// A reply that every exchange accepts, with `pad` as an extra member's raw text.
std::string good_reply(const std::string& pad) {
    return "{\"pad\":\"" + pad + "\",\"ticket\":\"" + kReplyTicket + "\",\"user\":{\"id\":\"user_9\"},\"token\":\"" +
           kReplyToken + "\",\"refreshToken\":\"" + kReplyRefresh + "\"}";
}

// --- the child: a private network and a scripted TLS server -------------

bool loopback_up() {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq ifr {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return ok;
}

bool send_all(SSL* ssl, std::string_view data) {
    while (!data.empty()) {
        const int n = SSL_write(ssl, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)));
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads the request head and its body (Content-Length); false when the
// client went away first.
bool read_request(SSL* ssl) {
    std::string in;
    char buf[16384];
    std::size_t need = std::string::npos;
    for (;;) {
        if (need == std::string::npos) {
            const auto end = in.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                std::string head = in.substr(0, end);
                for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                if (auto at = head.find("content-length:"); at != std::string::npos)
                    length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
                need = end + 4 + length;
            }
        }
        if (need != std::string::npos && in.size() >= need) return true;
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) return false;
        in.append(buf, static_cast<std::size_t>(n));
    }
}

constexpr std::string_view kHead200 = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

void serve(SSL* ssl, int fd, const std::string& scenario) {
    if (!read_request(ssl)) return;
    if (scenario == "silent") {
        char c;
        while (SSL_read(ssl, &c, 1) > 0) {
        }  // until the client gives up
    } else if (scenario == "reset") {
        const std::string body = good_reply("x");
        const std::string head = std::string(kHead200) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        if (!send_all(ssl, head + body.substr(0, body.size() / 3))) return;
        std::this_thread::sleep_for(300ms);
        const linger hard{1, 0};  // close with RST
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else if (scenario == "trickle" || scenario == "flood") {
        // Chunks of white space, which a JSON text may hold, without end.
        const std::string piece(scenario == "flood" ? 65536 : 1, ' ');
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        const std::string chunk = size + piece + "\r\n";
        if (!send_all(ssl, std::string(kHead200) + "Transfer-Encoding: chunked\r\n\r\n1\r\n{\r\n")) return;
        while (send_all(ssl, chunk))
            if (scenario == "trickle") std::this_thread::sleep_for(100ms);
    } else {
        // A whole reply; "not-utf8" breaks only a member that no exchange reads.
        const std::string body = scenario == "huge" ? good_reply(std::string(12u << 20, 'p'))
                                                    : good_reply("caf\xe9 \xff\xfe \xed\xa0\x80");
        send_all(ssl, std::string(kHead200) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        SSL_shutdown(ssl);
    }
}

bool start_server(const std::string& scenario) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    const char* cert = std::getenv("PQ_TEST_CERT");
    const char* key = std::getenv("PQ_TEST_KEY");
    if (!ctx || !cert || !key || SSL_CTX_use_certificate_chain_file(ctx, cert) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key, SSL_FILETYPE_PEM) != 1)
        return false;
    const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(443);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (ls < 0 || bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, 64) != 0) return false;
    std::thread([ctx, ls, scenario] {
        for (;;) {
            const int fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::thread([ctx, fd, scenario] {
                SSL* ssl = SSL_new(ctx);
                SSL_set_fd(ssl, fd);
                if (SSL_accept(ssl) == 1) serve(ssl, fd, scenario);
                SSL_free(ssl);
                close(fd);
            }).detach();
        }
    }).detach();
    return true;
}

std::string code_of(shared_signin::NetFailure f) { return std::string(shared_signin::net_failure_code(f)); }

// Runs every exchange at once and prints one JSON line each, then the
// program's sign-out switch (whose logout goes to the same server).
int net_child(const std::string& scenario) {
    signal(SIGPIPE, SIG_IGN);
    if (unshare(CLONE_NEWNET) != 0 || !loopback_up()) {
        std::perror("private network");
        return 3;
    }
    if (scenario != "refused" && !start_server(scenario)) {
        std::fprintf(stderr, "cannot start the TLS server\n");
        return 3;
    }
    const shared_signin::HttpClient client = shared_signin::signin_http_client();
    std::mutex out;
    auto timed = [&](const char* name, std::function<std::string()> run) {
        return std::thread([&out, name, run] {
            const auto start = Clock::now();
            const std::string outcome = run();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            std::lock_guard lock(out);
            std::cout << json{{"exchange", name}, {"outcome", outcome}, {"ms", ms}}.dump() << std::endl;
        });
    };
    std::vector<std::thread> threads;
    threads.push_back(timed("mint_ticket", [&]() -> std::string {
        auto r = shared_signin::mint_ticket(client, kAccess);
        return r ? (*r == kReplyTicket ? "ok" : "wrong value") : code_of(r.error());
    }));
    threads.push_back(timed("redeem_ticket", [&]() -> std::string {
        auto r = shared_signin::redeem_ticket(client, kTicket);
        if (!r) return code_of(r.error());
        return r->user_id == "user_9" && r->token == kReplyToken && r->refresh_token == kReplyRefresh ? "ok"
                                                                                                        : "wrong value";
    }));
    threads.push_back(timed("refresh_tokens", [&]() -> std::string {
        auto r = shared_signin::refresh_tokens(client, kRefresh);
        if (!r) return code_of(r.error());
        return r->token == kReplyToken && r->refresh_token == kReplyRefresh ? "ok" : "wrong value";
    }));
    threads.push_back(timed("logout_everywhere", [&] {
        shared_signin::logout_everywhere(client, kRefresh);
        return std::string("ended");
    }));
    threads.push_back(timed("program", [&] {
        auto r = harness::run_program(
            {.args = {"--pelko-signout"}, .env = {{"PELKO_SIGNIN_DIR", harness::temp_dir("net-signout")}}}, 60s);
        return json{{"status", r.status}, {"out", r.out}, {"err", r.err}}.dump();
    }));
    for (auto& t : threads) t.join();
    return 0;
}

// --- the tests --------------------------------------------------------------

std::string self_path() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

struct Scenario {
    const char* name;
    const char* outcome;               // of mint, redeem and refresh
    std::chrono::milliseconds bound;   // the time-outs that apply
};

// Connect 4 s; until the headers 8 s; a 2xx body 8 s more.
const Scenario kScenarios[] = {
    {"refused", "unavailable", 4s},
    {"silent", "unavailable", 8s},
    {"reset", "bad-reply", 16s},
    {"trickle", "bad-reply", 16s},
    {"flood", "bad-reply", 16s},
    {"not-utf8", "bad-reply", 8s},
    {"huge", "ok", 16s},
};
constexpr auto kSlack = 2500ms;

class FaultNet : public testing::TestWithParam<Scenario> {};

void expect_no_secret(const std::string& text, const std::string& where) {
    for (const std::string& s : kSecrets) EXPECT_EQ(text.find(s), std::string::npos) << s << " in " << where << ":\n" << text;
}

TEST_P(FaultNet, EndsInTimeWithItsFailureAndLeaksNoToken) {
    const Scenario& sc = GetParam();
    // A record for the program's sign-out to send and remove.
    shared_signin::SharedStore store;
    store.service = shared_signin::vault_entry_ids().service;
    store.account = shared_signin::vault_entry_ids().account;
    ASSERT_TRUE(shared_signin::vault_write(store, shared_signin::SharedRecord::create("user_1", kRefresh)->to_json()));

    const auto r = harness::run_program({.args = {"--net-child", sc.name}, .path = self_path()}, 90s);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_no_secret(r.err, "the library's standard error");

    int seen = 0;
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const json line = json::parse(r.out.substr(at, end - at), nullptr, false);
        if (!line.is_object() || !line.contains("exchange")) continue;
        ++seen;
        const std::string name = line["exchange"];
        SCOPED_TRACE(name);
        const auto ms = std::chrono::milliseconds(line["ms"].get<long long>());
        const std::string outcome = line["outcome"];
        if (name == "logout_everywhere") {
            EXPECT_LT(ms, std::min<std::chrono::milliseconds>(sc.bound, 8s) + kSlack) << "the body is not read";
        } else if (name == "program") {
            const json p = json::parse(outcome);
            EXPECT_EQ(p["status"], 0) << p.dump();
            EXPECT_EQ(p["out"], "shared sign-in: signed out (record removed)\n") << p.dump();
            expect_no_secret(p["out"], "the program's standard output");
            expect_no_secret(p["err"], "the program's standard error");
            EXPECT_LT(ms, 8s + 4s + 10s) << "the sign-out waits at most for one logout exchange";
        } else {
            EXPECT_EQ(outcome, sc.outcome);
            EXPECT_LT(ms, sc.bound + kSlack);
        }
    }
    EXPECT_EQ(seen, 5) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Servers, FaultNet, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& p) {
                             std::string n = p.param.name;
                             for (auto& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// The page's mint and share against the stand-in's failing API: the answers
// come within the time-outs, and neither the program's lines nor anything
// else it writes carries the page's token, ticket or the replies' tokens.
TEST(FaultNetPage, MintAndShareFailInTimeWithoutTokensInTheirLines) {
    harness::Standin::reset();
    harness::Standin::script_api("/api/sso/ticket", {{"status", 200}, {"stall", "before-headers"},
                                                     {"body", json{{"ticket", kReplyTicket}}.dump()}});
    harness::Standin::script_api("/api/sso/client-session", {{"status", 200}, {"stall", "mid-body"},
                                                             {"body", good_reply("x")}});
    harness::Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
      const timed = async (cmd, args) => {
        const start = performance.now();
        const answer = await call(cmd, args);
        return { answer, ms: performance.now() - start };
      };
      const plan = JSON.parse(await waitFor('/net/plan.json'));
      pqReport('signin', [await timed('pelko_signin_mint', { access: plan.access }),
                          await timed('pelko_signin_share', { ticket: plan.ticket })]);
    )JS"));
    harness::Standin::set_page(cmdpage::web_origin() + "/net/plan.json",
                               json{{"access", kAccess}, {"ticket", kTicket}}.dump(), "application/json");
    harness::Program program({.env = {{"PELKO_SIGNIN_DIR", harness::temp_dir("page-signin")}}});
    const json r = cmdpage::report("signin", 90s);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["answer"], json({{"err", "unavailable"}})) << "no headers within 8 s";
    EXPECT_EQ(r[1]["answer"], json({{"err", "bad-reply"}})) << "a 2xx body that does not end within 8 s";
    for (const json& a : r) EXPECT_LT(a["ms"].get<double>(), 8000 + 2500) << a.dump();
    harness::Standin::reset();  // releases the stalled replies
    ASSERT_TRUE(program.wait_stderr("[pelko-signin] adopt: bad-reply\n", 10s)) << program.stderr_text();
    const std::string err = program.stderr_text();
    EXPECT_NE(err.find("[pelko-signin] mint: unavailable\n"), std::string::npos) << err;
    expect_no_secret(err, "the program's standard error");
    expect_no_secret(program.stdout_text(), "the program's standard output");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--net-child") return net_child(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
