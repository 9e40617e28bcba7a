// A name server that takes every question and never answers: the platform
// host resolves through it (a hosts file without that host, and a
// resolv.conf with "options timeout:20 attempts:1", both bound over the
// system's files in a mount namespace of the run's own). Every exchange, the
// sign-out switch and the start step still end within the connect time-out of
// 4 s plus a small margin, rather than after the resolver's 20 s.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "harness/harness.hpp"
#include "shared_signin/dir.hpp"
#include "shared_signin/net.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/vault.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The connect time-out, and room for a loaded machine; the resolver alone
// would take 20 s.
constexpr auto kBound = 4s + 3s;

// A UDP server on 127.0.0.1:53 in a child process that reads every question
// and answers none; it counts them into `count_file` as it goes.
class SilentNameServer {
public:
    explicit SilentNameServer(fs::path count_file) : count_file_(std::move(count_file)) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(53);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            char ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? '1' : '0';
            (void)!write(ready[1], &ok, 1);
            close(ready[1]);
            long questions = 0;
            char buf[2048];
            for (;;) {
                if (recv(s, buf, sizeof buf, 0) <= 0) continue;
                std::ofstream(count_file_, std::ios::trunc) << ++questions;
            }
        }
        close(ready[1]);
        char ok = '0';
        (void)!read(ready[0], &ok, 1);
        close(ready[0]);
        bound_ = ok == '1';
    }
    ~SilentNameServer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool bound() const { return bound_; }
    long questions() const {
        long n = 0;
        std::ifstream(count_file_) >> n;
        return n;
    }

private:
    fs::path count_file_;
    pid_t pid_ = -1;
    bool bound_ = false;
};

class FaultResolver : public testing::Test {
protected:
    void SetUp() override {
        dir_ = harness::temp_dir("resolver");
        resolv_ = dir_ / "resolv.conf";
        hosts_ = dir_ / "hosts";
        std::ofstream(resolv_) << "nameserver 127.0.0.1\noptions timeout:20 attempts:1\n";
        std::ofstream(hosts_) << "127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n";
        server_ = std::make_unique<SilentNameServer>(dir_ / "questions");
        ASSERT_TRUE(server_->bound()) << "cannot listen on 127.0.0.1:53";

        const auto ids = shared_signin::vault_entry_ids();
        store_.service = ids.service;
        store_.account = ids.account;
        store_.dir = dir_ / "signin";
        store_.client = shared_signin::signin_http_client();
        auto record = shared_signin::SharedRecord::create("u_42", "refresh-token-of-the-test");
        ASSERT_TRUE(shared_signin::vault_write(store_, record->to_json()).ok());
    }
    void TearDown() override { (void)shared_signin::vault_delete(store_); }

    // The program, started in a mount namespace where the name server above
    // is the only way to the platform host.
    harness::Program::Options program(std::vector<std::string> args,
                                      std::vector<std::pair<std::string, std::string>> env) const {
        harness::Program::Options o;
        o.path = "/usr/bin/unshare";
        o.args = {"--mount", "--propagation", "private", "/bin/sh", "-c",
                  "mount --bind \"$0\" /etc/resolv.conf && mount --bind \"$1\" /etc/hosts && shift && exec \"$@\"",
                  resolv_.string(), hosts_.string(), harness::program_path()};
        for (auto& a : args) o.args.push_back(std::move(a));
        o.env = std::move(env);
        o.env.emplace_back("PELKO_SIGNIN_DIR", store_.dir.string());
        return o;
    }

    // Runs `exchange` in a child process that sees the same files, and gives
    // how long it took; none when the child failed.
    std::optional<std::chrono::milliseconds> timed_in_child(const std::function<void()>& exchange) const {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
        pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(resolv_.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
                mount(hosts_.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
                _exit(3);
            const auto start = Clock::now();
            exchange();
            const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            (void)!write(out[1], &ms, sizeof ms);
            _exit(0);  // the resolver's thread may still wait: it ends with us
        }
        close(out[1]);
        long long ms = -1;
        const bool got = read(out[0], &ms, sizeof ms) == static_cast<ssize_t>(sizeof ms);
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
        return std::chrono::milliseconds(ms);
    }

    fs::path dir_, resolv_, hosts_;
    std::unique_ptr<SilentNameServer> server_;
    shared_signin::SharedStore store_;
};

TEST_F(FaultResolver, EveryExchangeEndsWithinTheConnectTimeOut) {
    struct Case {
        const char* name;
        std::function<bool(const shared_signin::HttpClient&)> run;  // true: failed as unavailable
    };
    const Case cases[] = {
        {"mint_ticket",
         [](const shared_signin::HttpClient& c) {
             auto r = shared_signin::mint_ticket(c, "access-token");
             return !r && r.error() == shared_signin::NetFailure::Unavailable;
         }},
        {"redeem_ticket",
         [](const shared_signin::HttpClient& c) {
             auto r = shared_signin::redeem_ticket(c, "ticket-of-sixteen-bytes");
             return !r && r.error() == shared_signin::NetFailure::Unavailable;
         }},
        {"refresh_tokens",
         [](const shared_signin::HttpClient& c) {
             auto r = shared_signin::refresh_tokens(c, "refresh-token");
             return !r && r.error() == shared_signin::NetFailure::Unavailable;
         }},
        {"logout_everywhere",
         [](const shared_signin::HttpClient& c) {
             shared_signin::logout_everywhere(c, "refresh-token");
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = server_->questions();
        auto took = timed_in_child([&] {
            if (!c.run(shared_signin::signin_http_client())) _exit(4);
        });
        ASSERT_TRUE(took) << "the exchange did not fail as unavailable";
        std::fprintf(stderr, "%s: %lld ms\n", c.name, static_cast<long long>(took->count()));
        EXPECT_LT(*took, kBound) << took->count() << " ms";
        EXPECT_GE(*took, 3500ms) << "ended before the connect time-out: the name server was not asked";
        EXPECT_GT(server_->questions(), before) << "the name server was not asked";
    }
}

TEST_F(FaultResolver, SignOutSwitchEndsWithinTheBound) {
    const auto start = Clock::now();
    auto r = harness::run_program(program({"--pelko-signout"}, {}), 60s);
    const auto took = Clock::now() - start;
    std::fprintf(stderr, "--pelko-signout: %lld ms\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");
    EXPECT_LT(took, kBound + 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_GT(server_->questions(), 0);
    EXPECT_GT(shared_signin::read_signed_out_at(store_.dir), 0);
}

TEST_F(FaultResolver, StartStepEndsWithinTheBound) {
    const auto start = Clock::now();
    harness::Program p(program({}, {}));
    ASSERT_TRUE(p.wait_stderr("[pelko-signin] start: own sign-in (offline)\n", 30s)) << p.stderr_text();
    const auto took = Clock::now() - start;
    std::fprintf(stderr, "start step line after %lld ms\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    // The program's own start up to the step comes on top of the exchange.
    EXPECT_LT(took, kBound + 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_GT(server_->questions(), 0);
    EXPECT_EQ(p.wait(200ms), std::nullopt) << "the program goes on with its own sign-in";
}

}  // namespace
