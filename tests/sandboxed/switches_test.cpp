// The two sign-in switches of the program, end to end against the real
// secret store and the stand-in's platform API; and sign_out_everywhere.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "harness/harness.hpp"
#include "main/switches.hpp"
#include "shared_signin/dir.hpp"
#include "shared_signin/lock.hpp"
#include "shared_signin/signout.hpp"
#include "shared_signin/vault.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using harness::Standin;
using nlohmann::json;

// None of these characters needs escaping in JSON, so the expected logout body can be built by
// plain concatenation.
const std::string kToken = "R3fresh-token.value_~+/=0123456789";

// The test process and the program it starts work on the same secret-store item and directory: a
// test prepares or inspects them through store_ and lets the program change them through run().
class Switches : public ::testing::Test {
protected:
    void SetUp() override {
        Standin::reset();
        dir_ = harness::temp_dir("signin");
        const auto ids = shared_signin::vault_entry_ids();
        store_.service = ids.service;
        store_.account = ids.account;
        store_.dir = dir_;
        store_.client = shared_signin::signin_http_client();
        // The item lives in the secret store, not in the temporary directory, and TearDown leaves
        // it there. Without this a test would find the record of the one before.
        ASSERT_TRUE(shared_signin::vault_delete(store_).ok());
        Standin::script_api("/api/auth/logout", json{{"status", 200}, {"body", "{}"}});
    }
    void TearDown() override { Standin::reset(); }

    // Puts the record straight into the secret store. No request goes to the platform, so the
    // requests counted later are the program's own.
    void store_record() {
        auto record = shared_signin::SharedRecord::create("u_77", kToken);
        ASSERT_TRUE(shared_signin::vault_write(store_, record->to_json()).ok());
    }
    // Any other result of the load, be it no item or one that cannot be used, counts as signed
    // out.
    bool signed_in() { return std::holds_alternative<shared_signin::SharedRecord>(shared_signin::load_shared_record(store_)); }

    // The directory is added to every run, so marker and lock file stay inside the test's own
    // directory. The limit of 60 s lies far above the slowest run expected here, 12 s.
    harness::RunResult run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
        env.emplace_back("PELKO_SIGNIN_DIR", dir_);
        return harness::run_program({.args = std::move(args), .env = std::move(env)}, 60s);
    }

    static int logout_requests() {
        int n = 0;
        for (const auto& r : Standin::api_requests()) n += r["path"] == "/api/auth/logout";
        return n;
    }

    std::string dir_;
    shared_signin::SharedStore store_;
};

TEST_F(Switches, SignOutWithNoRecord) {
    const auto before = shared_signin::now_ms();
    auto r = run({"--pelko-signout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n");
    EXPECT_EQ(r.err, "");
    // The marker moves even with no record to remove, because running instances notice a sign-out
    // by it. Its value is a time in milliseconds, so it cannot lie before the start of the run.
    EXPECT_GE(shared_signin::read_signed_out_at(dir_), before);
    // Without a record there is no refresh token to send.
    EXPECT_EQ(logout_requests(), 0);
}

TEST_F(Switches, SignOutWithARecord) {
    store_record();
    const auto before = shared_signin::now_ms();
    auto r = run({"--pelko-signout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(signed_in());
    EXPECT_GE(shared_signin::read_signed_out_at(dir_), before);
    json requests = Standin::api_requests();
    // Counts requests of every path, so the logout must be the only thing sent.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/api/auth/logout");
    // The body is compared as text, so the order of the keys matters too: "everywhere" comes
    // before "refreshToken".
    EXPECT_EQ(requests[0]["body"], "{\"everywhere\":true,\"refreshToken\":\"" + kToken + "\"}");
}

TEST_F(Switches, SignOutGoesOnWhenThePlatformRefusesOrStalls) {
    store_record();
    // Drops the 200 queued by SetUp, which would otherwise be served ahead of the 401. The reset
    // also clears the request count.
    Standin::reset();
    Standin::script_api("/api/auth/logout", json{{"status", 401}, {"body", "{}"}});
    auto refused = run({"--pelko-signout"});
    EXPECT_EQ(refused.out, "shared sign-in: signed out (record removed)\n");
    EXPECT_FALSE(signed_in());

    // A refusal is not tried again, and neither is the time-out below.
    EXPECT_EQ(logout_requests(), 1);

    store_record();
    Standin::reset();
    Standin::script_api("/api/auth/logout", json{{"status", 200}, {"stall", "before-headers"}});
    const auto start = Clock::now();
    auto stalled = run({"--pelko-signout"});
    EXPECT_GE(Clock::now() - start, 8s);  // the request time-out, then the local sign-out
    EXPECT_LE(Clock::now() - start, 12s);
    EXPECT_EQ(logout_requests(), 1);
    EXPECT_EQ(stalled.status, 0);
    EXPECT_EQ(stalled.out, "shared sign-in: signed out (record removed)\n");
    EXPECT_FALSE(signed_in());
}

// The item holds JSON but no usable record. It is removed all the same, while the output says "no
// record" and nothing is sent, since it has no token.
TEST_F(Switches, SignOutRemovesAnUnusableItemWithoutARequest) {
    ASSERT_TRUE(shared_signin::vault_write(store_, "{\"v\":2}").ok());
    auto r = run({"--pelko-signout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n");
    // Reads the raw text because signed_in() would be false even with the bad item still in place.
    // The outer result says whether the store could be read, the inner optional whether an item
    // exists.
    auto text = shared_signin::vault_read_text(store_);
    ASSERT_TRUE(text.ok());
    EXPECT_FALSE(text->has_value());
    EXPECT_EQ(logout_requests(), 0);
}

TEST_F(Switches, EachSignOutAdvancesTheMarker) {
    ASSERT_TRUE(run({"--pelko-signout"}).status == 0);
    const auto first = shared_signin::read_signed_out_at(dir_);
    ASSERT_TRUE(run({"--pelko-signout"}).status == 0);
    // Must be strictly greater: a running instance acts only on a marker that has gone up, so an
    // equal value would go unnoticed.
    EXPECT_GT(shared_signin::read_signed_out_at(dir_), first);
}

TEST_F(Switches, SignOutWhileAnotherProcessHoldsTheLock) {
    store_record();
    // Held by the test process until `held` goes out of scope, so the program cannot get the lock
    // during its whole run.
    auto held = shared_signin::lock_device(dir_, 1s);
    ASSERT_TRUE(held.ok());
    const auto start = Clock::now();
    auto r = run({"--pelko-signout"});
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "shared sign-in: sign-out failed (busy)\n");
    // The program waits for the lock for some seconds before it gives up with "busy".
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 6s);
    // Record, marker and platform are all untouched: the lock comes before every other step, so a
    // busy sign-out leaves nothing half done.
    EXPECT_TRUE(signed_in());
    // 0 stands for a directory without a marker.
    EXPECT_EQ(shared_signin::read_signed_out_at(dir_), 0);
    EXPECT_EQ(logout_requests(), 0);
}

TEST_F(Switches, WithoutASecretStore) {
    // An address with no socket behind it, set for the started program only. The test process
    // keeps its own bus and can still store a record below.
    const std::pair<std::string, std::string> no_bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    auto out = run({"--pelko-signout"}, {no_bus});
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "shared sign-in: sign-out failed (no-vault)\n");
    EXPECT_EQ(shared_signin::read_signed_out_at(dir_), 0);
    EXPECT_EQ(logout_requests(), 0);

    store_record();
    // A record exists, yet the program cannot reach it. The state switch reports this as signed
    // out with status 0, where the sign-out above fails with status 2.
    auto state = run({"--pelko-signin-state"}, {no_bus});
    EXPECT_EQ(state.status, 0);
    EXPECT_EQ(state.out, "shared sign-in: signed out\n");
    EXPECT_EQ(state.err, "");
}

TEST_F(Switches, State) {
    auto out = run({"--pelko-signin-state"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, "shared sign-in: signed out\n");
    EXPECT_EQ(out.err, "");

    store_record();
    // The state switch wins over the sign-out switch in either order, may be repeated and may
    // stand among other arguments. It answers even with the shared sign-in switched off by the
    // environment.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--pelko-signin-state"},
             {"--pelko-signin-state", "--pelko-signout"},
             {"--pelko-signout", "x", "--pelko-signin-state"},
             {"https://example.org/", "--pelko-signin-state", "--pelko-signin-state"},
         }) {
        auto r = run(args, {{"PELKO_SHARED_SIGNIN", "0"}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "shared sign-in: signed in\n");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(signed_in());  // never signed out by the state switch
    EXPECT_EQ(shared_signin::read_signed_out_at(dir_), 0);
    EXPECT_EQ(logout_requests(), 0);

    ASSERT_TRUE(shared_signin::vault_write(store_, "garbage").ok());
    EXPECT_EQ(run({"--pelko-signin-state"}).out, "shared sign-in: signed out\n");
}

// The scan itself, in this process: a switch counts as a whole argument
// anywhere in the list, also in the place of the program's name; the
// environment defaults are not set on the switch path.
TEST_F(Switches, Scan) {
    // Cleared first, so that finding them absent at the end proves that the calls in between did
    // not set them.
    unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    // The scan runs in this process and takes the directory from its environment, so the sign-out
    // below works in the test's own directory.
    setenv("PELKO_SIGNIN_DIR", dir_.c_str(), 1);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"pelko-quennet", "--pelko-signout=1"},
             {"pelko-quennet", "--PELKO-SIGNOUT"},
             {"pelko-quennet", " --pelko-signout"},
             {"pelko-quennet", "--pelko-signout "},
             {"pelko-quennet", "--pelko-signin"},
             {"pelko-quennet", "--pelko-signin-state=yes"},
             {"pelko-quennet", "-pelko-signout"},
             {"pelko-quennet"},
         }) {
        // No value means that no switch was found, which differs from a switch that ran and gave
        // status 0. An attached value, other case, extra spaces, a shortened name or a single dash
        // each fail to match.
        EXPECT_FALSE(quennet::run_signin_switches(args).has_value()) << args.back();
    }
    // An empty optional never equals 0, so this checks both that the switch was found and that it
    // succeeded.
    EXPECT_EQ(quennet::run_signin_switches({"--pelko-signin-state"}), 0);
    EXPECT_EQ(quennet::run_signin_switches({"pelko-quennet", "a", "b", "--pelko-signout"}), 0);
    EXPECT_EQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
    EXPECT_EQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), nullptr);
    // The variable belongs to the whole test process and would otherwise carry over into later
    // tests.
    unsetenv("PELKO_SIGNIN_DIR");
}

// sign_out_everywhere itself, where the switch does not show it.
TEST_F(Switches, SignOutEverywhereResults) {
    auto none = shared_signin::sign_out_everywhere(store_);
    ASSERT_TRUE(none.ok());
    // Success carries a flag: false when no record was there, true when one was removed.
    EXPECT_FALSE(*none);

    store_record();
    auto removed = shared_signin::sign_out_everywhere(store_);
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(signed_in());
    // The lock file is gone once the sign-out has returned.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_) / "device.lock"));

    auto held = shared_signin::lock_device(dir_, 1s);
    ASSERT_TRUE(held.ok());
    // Shortens the wait for the lock, so "busy" comes after about 200 ms and not after seconds.
    // The holder is this same process, so the lock must also keep out a second taker within one
    // process.
    store_.lock_timeout = 200ms;
    auto busy = shared_signin::sign_out_everywhere(store_);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().kind(), shared_signin::SigninError::Kind::Busy);
    EXPECT_EQ(busy.error().code(), "busy");
    // These codes are the words that the sign-out switch prints in brackets when it fails, so
    // changing one changes the program's output.
    EXPECT_EQ(shared_signin::SigninError::no_vault().code(), "no-vault");
    EXPECT_EQ(shared_signin::SigninError::refused().code(), "refused");
    EXPECT_EQ(shared_signin::SigninError::from_code("bad-ticket").code(), "bad-ticket");
}

}  // namespace
