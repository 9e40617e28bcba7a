// The blocking sign-in jobs and the start step, run in this process against
// the real secret store and the stand-in's scripted platform API. Every
// diagnostic line is caught as it is written, together with whether the
// device lock still existed at that moment.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "sandboxed/signin_support.hpp"
#include "shared_signin/dir.hpp"
#include "signin/jobs.hpp"
#include "signin/last_signed_out.hpp"
#include "signin/start_step.hpp"

namespace {

using namespace signin_test;
using harness::Standin;
namespace ds = quennet::desktop_signin;
namespace fs = std::filesystem;

struct Line {
    std::string text;
    bool lock_present;
};

// Runs `fn` with standard error sent into a pipe; a reader notes each line and
// whether `dir`/device.lock existed when the line arrived.
std::vector<Line> capture_lines(const fs::path& dir, const std::function<void()>& fn) {
    int p[2];
    if (::pipe(p) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    // Pushes out text buffered earlier, which would otherwise land in the pipe and count as a line
    // of `fn`.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(p[1], STDERR_FILENO);
    ::close(p[1]);
    // Only the reader thread touches this until the join, so it needs no lock.
    std::vector<Line> lines;
    // The reader must run beside `fn`: a pipe holds a limited amount, so a long output would block
    // the writer, and the lock file has to be looked at while the job is still under way.
    std::thread reader([&] {
        std::string pending;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(p[0], buf, sizeof buf)) > 0) {
            // Looked up once per read, before the text is split, so lines that arrive together
            // share one answer.
            const bool lock = fs::exists(dir / "device.lock");
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t end;
            // A read may end in the middle of a line. From "ab\ncd" the line "ab" is stored and
            // "cd" waits in `pending` for the next read.
            while ((end = pending.find('\n')) != std::string::npos) {
                lines.push_back({pending.substr(0, end), lock});
                pending.erase(0, end + 1);
            }
        }
        // The added words make an unterminated line fail any exact comparison in the tests.
        if (!pending.empty()) lines.push_back({pending + " (no line feed)", false});
    });
    fn();
    ::dup2(saved, STDERR_FILENO);  // closes the pipe's last write end
    ::close(saved);
    // The loop ends when read returns 0, which needs each write end closed. Joining before the
    // restore above would wait forever.
    reader.join();
    ::close(p[0]);
    return lines;
}

class SigninJobs : public ::testing::Test {
protected:
    // Starts every test with a known record. `before` keeps its exact stored text, so a test can
    // show that a job left it untouched.
    void SetUp() override {
        Standin::reset();
        dir = harness::temp_dir("signin");
        store = store_for(dir);
        clear_record(store);
        before = seed_record(store, "u_before", "refresh-before-0001");
    }
    fs::path dir;
    shared_signin::SharedStore store;
    std::string before;
};

// One job call with its scripted replies and expected outcome. Failure cases leave out `user` and
// `refresh`, which then stay empty and are not looked at.
struct JobCase {
    std::string name;
    bool adopt;          // else mint
    std::string input;   // access token or ticket
    std::vector<std::pair<std::string, json>> replies;
    std::string code;    // empty: success
    std::vector<std::string> paths;  // the API requests sent
    std::string user, refresh;       // the record written on success
};

TEST_F(SigninJobs, MintAndAdoptGiveOneLineAndTouchTheRecordOnlyOnSuccess) {
    const std::string ticket_path = "/api/sso/ticket", redeem_path = "/api/sso/client-session";
    const json good_ticket = ok({{"ticket", "ticket-0123456789abcdef"}});
    // The blank token ends in U+3000, a wide space, which must count as blank like the ASCII ones.
    // Bad input and the token with a line feed expect an empty path list, so they must fail before
    // anything is sent. A ticket with blanks only around it, " tkt-1 ", is accepted.
    const std::vector<JobCase> cases = {
        {"blank token", false, " \t\n\u3000", {}, "bad-token", {}},
        {"empty ticket", true, "", {}, "bad-ticket", {}},
        {"blank ticket", true, "  ", {}, "bad-ticket", {}},
        {"ticket 401", false, "acc-1", {{ticket_path, reply(401)}}, "refused", {ticket_path}},
        {"ticket 403", false, "acc-1", {{ticket_path, reply(403)}}, "refused", {ticket_path}},
        {"ticket 500", false, "acc-1", {{ticket_path, reply(500)}}, "unavailable", {ticket_path}},
        {"ticket not JSON", false, "acc-1", {{ticket_path, reply(200, "<html>")}}, "bad-reply", {ticket_path}},
        {"ticket too short", false, "acc-1", {{ticket_path, ok({{"ticket", "short"}})}}, "bad-reply", {ticket_path}},
        {"token with a line feed", false, "acc\n1", {}, "unavailable", {}},
        {"redeem 403 after mint", false, "acc-1", {{ticket_path, good_ticket}, {redeem_path, reply(403)}},
         "refused", {ticket_path, redeem_path}},
        {"redeem without refresh token", true, "tkt-1",
         {{redeem_path, ok({{"user", {{"id", "u_1"}}}, {"token", "t"}})}}, "bad-reply", {redeem_path}},
        {"user id outside the alphabet", true, "tkt-1", {{redeem_path, session("u.1", "refresh-after-0001")}},
         "no-vault", {redeem_path}},
        {"refresh token too short", true, "tkt-1", {{redeem_path, session("u_1", "short")}}, "no-vault",
         {redeem_path}},
        {"mint", false, "acc-1", {{ticket_path, good_ticket}, {redeem_path, session("u_mint", "refresh-mint-0001")}},
         "", {ticket_path, redeem_path}, "u_mint", "refresh-mint-0001"},
        {"adopt", true, " tkt-1 ", {{redeem_path, session("u_adopt", "refresh-adopt-001")}}, "",
         {redeem_path}, "u_adopt", "refresh-adopt-001"},
    };
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the replies and requests of the case before, so the path check sees this job
        // alone. The record is seeded again because a successful case replaces it.
        Standin::reset();
        before = seed_record(store, "u_before", "refresh-before-0001");
        for (const auto& [path, r] : c.replies) Standin::script_api(path, r);

        std::optional<ds::JobResult> result;
        auto lines = capture_lines(dir, [&] {
            result.emplace(c.adopt ? ds::signin_adopt_job(c.input, dir) : ds::signin_mint_job(c.input, dir));
        });
        const std::string job = c.adopt ? "adopt" : "mint";
        // Exactly one line per job, whatever the outcome. The ASSERT also guards the lines[0]
        // accesses below.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_FALSE(lines[0].lock_present);
        EXPECT_FALSE(fs::exists(dir / "device.lock"));
        EXPECT_EQ(api_post_paths(), c.paths);

        if (c.code.empty()) {
            ASSERT_TRUE(*result);
            EXPECT_TRUE(result->value());
            EXPECT_EQ(lines[0].text, "[pelko-signin] " + job + ": shared record written");
            auto text = stored_text(store);
            ASSERT_TRUE(text);
            // Compares the stored text only up to the value of `updated_at`, which depends on the
            // clock. For the mint case the record must begin
            // {"v":1,"user_id":"u_mint","refresh_token":"refresh-mint-0001","updated_at": and so
            // the member order is fixed too.
            const std::string members =
                R"({"v":1,"user_id":")" + c.user + R"(","refresh_token":")" + c.refresh + R"(","updated_at":)";
            EXPECT_TRUE(text->starts_with(members)) << *text;
        } else {
            ASSERT_FALSE(*result);
            EXPECT_EQ(result->error().code(), c.code);
            EXPECT_EQ(lines[0].text, "[pelko-signin] " + job + ": " + c.code);
            // Holds even where the ticket step succeeded and the redeem step then failed: the old
            // record stays byte for byte.
            EXPECT_EQ(stored_text(store), before);
        }
    }
}

TEST_F(SigninJobs, TextsGoOutExactlyAsThePageSentThem) {
    Standin::script_api("/api/sso/ticket", ok({{"ticket", "ticket-0123456789abcdef"}}));
    Standin::script_api("/api/sso/client-session", session("u_1", "refresh-after-0001"));
    // An ASSERT in the lambda leaves only the lambda, so capture_lines still restores standard
    // error.
    capture_lines(dir, [&] { ASSERT_TRUE(ds::signin_mint_job("acc\ttoken", dir)); });
    capture_lines(dir, [&] { ASSERT_TRUE(ds::signin_adopt_job(" tkt 1 ", dir)); });
    auto posts = api_posts();
    // Mint sends two requests and adopt one. posts[1] redeems the ticket from the first scripted
    // reply, while posts[2] carries the page's own ticket with its blanks kept.
    ASSERT_EQ(posts.size(), 3u) << posts.dump();
    EXPECT_EQ(posts[0].at("headers").at("authorization"), "Bearer acc\ttoken");
    EXPECT_EQ(posts[1].at("body"), R"({"ticket":"ticket-0123456789abcdef"})");
    EXPECT_EQ(posts[2].at("body"), R"({"ticket":" tkt 1 "})");
}

TEST_F(SigninJobs, LockHeldElsewhereIsBusyWithoutARequest) {
    // The lock is taken once and must outlast both passes, so a job that gives up may not remove a
    // lock it does not own.
    hold_lock_file(dir);
    for (bool forget : {false, true}) {
        SCOPED_TRACE(forget ? "forget" : "mint");
        const auto start = std::chrono::steady_clock::now();
        std::optional<ds::JobResult> result;
        auto lines = capture_lines(dir, [&] {
            result.emplace(forget ? ds::signin_forget_job(dir) : ds::signin_mint_job("acc-1", dir));
        });
        const auto waited = std::chrono::steady_clock::now() - start;
        // The job has to wait for the lock rather than fail at once, but must also give up:
        // anything from 2.9 to under 6 seconds passes.
        EXPECT_GE(waited, std::chrono::milliseconds(2900));
        EXPECT_LT(waited, std::chrono::seconds(6));
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error().code(), "busy");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, std::string("[pelko-signin] ") + (forget ? "forget" : "mint") + ": busy");
        EXPECT_TRUE(fs::exists(dir / "device.lock"));  // still the other holder's
    }
    EXPECT_TRUE(api_posts().empty()) << api_posts().dump();
    EXPECT_EQ(stored_text(store), before);
    // A forget that could not get the lock must not announce a sign-out, so the marker is still 0.
    EXPECT_EQ(shared_signin::read_signed_out_at(dir), 0);
}

TEST_F(SigninJobs, ForgetRemovesTheRecordAndAdvancesTheMarker) {
    // The failing logout must not stop the job: the record is still removed and the result is
    // still a success.
    Standin::script_api("/api/auth/logout", reply(500));
    // One capture each: a line is judged against the lock when it arrives.
    std::optional<ds::JobResult> first, second;
    auto lines = capture_lines(dir, [&] { first.emplace(ds::signin_forget_job(dir)); });
    // Read between the two calls, so that the later comparison shows the second forget advancing
    // the marker although no record was left.
    const std::int64_t marker = shared_signin::read_signed_out_at(dir);
    auto more = capture_lines(dir, [&] { second.emplace(ds::signin_forget_job(dir)); });
    lines.insert(lines.end(), more.begin(), more.end());
    ASSERT_TRUE(*first && *second);
    // The value tells whether there was a record to remove; finding none is not an error.
    EXPECT_TRUE(first->value());
    EXPECT_FALSE(second->value());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "[pelko-signin] forget: record removed");
    EXPECT_EQ(lines[1].text, "[pelko-signin] forget: no record");
    EXPECT_FALSE(lines[0].lock_present || lines[1].lock_present);
    EXPECT_GT(shared_signin::read_signed_out_at(dir), marker);
    EXPECT_EQ(stored_text(store), std::nullopt);
    EXPECT_GT(shared_signin::read_signed_out_at(dir), 0);
    auto posts = api_posts();
    ASSERT_EQ(posts.size(), 1u) << posts.dump();  // the second had no token to sign out
    EXPECT_EQ(posts[0].at("path"), "/api/auth/logout");
    EXPECT_EQ(posts[0].at("body"), R"({"everywhere":true,"refreshToken":"refresh-before-0001"})");
}

// The start step as the setup step runs it: the marker is taken before the
// lock, and the one line comes after the lock is released.
TEST_F(SigninJobs, StartStepReadsTheMarkerFirstAndLogsAfterReleasing) {
    // `start_shared_session` receives only the page address, so the folder reaches it through the
    // environment of this process. Both variables are unset again afterwards, to keep them from
    // later tests.
    ASSERT_EQ(setenv("PELKO_SIGNIN_DIR", dir.c_str(), 1), 0);
    write_marker(dir, 1234567);

    hold_lock_file(dir);
    std::string first_page;
    auto lines = capture_lines(dir, [&] { first_page = ds::start_shared_session("https://x.example/p"); });
    EXPECT_EQ(first_page, "https://x.example/p");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "[pelko-signin] start: own sign-in (busy)");
    // The marker value was stored although the lock was busy, so it cannot have waited for the
    // lock.
    EXPECT_EQ(ds::last_signed_out_at.load(), 1234567);
    // Nothing else releases the held lock, and the next call would end in busy again.
    fs::remove(dir / "device.lock");

    write_marker(dir, 2345678);
    // A refused refresh token is of no further use, so this start also removes the record.
    Standin::script_api("/api/auth/refresh", reply(401));
    lines = capture_lines(dir, [&] { first_page = ds::start_shared_session("https://x.example/p"); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "[pelko-signin] start: own sign-in (refused)");
    EXPECT_FALSE(lines[0].lock_present);
    EXPECT_EQ(ds::last_signed_out_at.load(), 2345678);
    EXPECT_EQ(stored_text(store), std::nullopt);

    // Blanks and a line feed around the 0 still count as switched off.
    ASSERT_EQ(setenv("PELKO_SHARED_SIGNIN", " 0\n", 1), 0);
    write_marker(dir, 3456789);
    lines = capture_lines(dir, [&] { first_page = ds::start_shared_session("https://x.example/p"); });
    unsetenv("PELKO_SHARED_SIGNIN");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "[pelko-signin] start: off");
    // The file now says 3456789, but the value from the previous start remains: when switched off,
    // the start step does not take over the marker.
    EXPECT_EQ(ds::last_signed_out_at.load(), 2345678);
    unsetenv("PELKO_SIGNIN_DIR");
}

}  // namespace
