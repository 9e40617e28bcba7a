// The real program's shared-session start: every way the start step falls back
// to the page's own sign-in, and the hand-off that opens the window signed in.
#include <gtest/gtest.h>

#include <thread>

#include "build_settings.hpp"
#include "sandboxed/signin_support.hpp"
#include "shared_signin/dir.hpp"

namespace {

using namespace signin_test;
using namespace harness;
namespace fs = std::filesystem;

const std::string kHost(settings::web_host);
// The query holds an & and an already escaped blank, so wrong or missing escaping in the hand-off
// address would show.
const std::string kStart = "https://" + kHost + "/app/quennet/room?seat=4&x=a%20b";
const std::string kTicket = "tkt+/=~abcdefghijkl";
const std::string kOldToken = "refresh-old-000001";
const std::string kNewToken = "refresh-new-000002";

// Reports the address really loaded apart from the panel address given to the page scripts, since
// the two differ after a hand-off.
constexpr std::string_view kReportPage = R"HTML(<!doctype html>
<html><head><script src="/__standin/report.js"></script></head><body><script>
pqReport("loaded", {href: location.href, panel: window.__QV_PANEL_URL});
</script></body></html>
)HTML";

// What the start may do to the record: leave its text as it was, remove it, or store the new
// refresh token under the same user.
enum class After { unchanged, gone, rotated };

// The three switches come last and are given by position, so the no_record case has to write
// false, false, false to reach `seeded`.
struct StartCase {
    std::string name;
    std::string line;  // after the prefix
    std::vector<std::pair<std::string, json>> replies;
    std::vector<std::string> paths;
    After record;
    bool off = false;
    bool lock_held = false;
    bool seeded = true;
};

// Built from kNewToken when the program loads, so it has to stay below that definition.
const json kRefreshed = ok({{"token", "access-new"}, {"refreshToken", kNewToken}});

class SharedSessionStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(SharedSessionStart, FirstPageLineAndRecord) {
    const StartCase& c = GetParam();
    Standin::reset();
    // Both possible first pages get the same reporting page, so the test learns the address
    // whether or not a hand-off happened.
    Standin::set_page("https://" + kHost + "/app/quennet/room", kReportPage);
    Standin::set_page(std::string(settings::api_origin) + "/api/sso/session", kReportPage);
    for (const auto& [path, r] : c.replies) Standin::script_api(path, r);

    const fs::path dir = fs::path(temp_dir("signin")) / "shared";
    const auto store = store_for(dir);
    clear_record(store);
    const std::string before = c.seeded ? seed_record(store, "u_42", kOldToken) : "";
    if (c.lock_held) hold_lock_file(dir);
    const long long old_marker = 1700000000000;
    write_marker(dir, old_marker);

    Program::Options o;
    o.args = {kStart};
    o.env = {{"PELKO_SIGNIN_DIR", dir.string()}};
    if (c.off) o.env.push_back({"PELKO_SHARED_SIGNIN", "0"});
    else o.unset_env = {"PELKO_SHARED_SIGNIN"};
    Program program(o);

    auto loaded = Standin::wait_report("loaded", 30s);
    ASSERT_TRUE(loaded) << program.stderr_text();
    const auto& data = loaded->at("data");
    EXPECT_EQ(data.at("panel"), kStart);  // the page scripts always carry start_url
    if (c.line.ends_with("hand-off")) {
        // The ticket's +, / and = are escaped and its ~ is not. `next` carries only the path and
        // query of kStart, escaped as a whole, which turns the existing %20 into %2520.
        EXPECT_EQ(data.at("href"), std::string(settings::api_origin) + "/api/sso/session?ticket=tkt%2B%2F%3D~abcdefghijkl" +
                                       "&next=%2Fapp%2Fquennet%2Froom%3Fseat%3D4%26x%3Da%2520b");
    } else {
        EXPECT_EQ(data.at("href"), kStart);
    }
    EXPECT_EQ(signin_lines(program.stderr_text()), std::vector<std::string>{c.line});
    EXPECT_EQ(api_post_paths(), c.paths);
    // The program must remove its own lock but leave one that somebody else holds.
    EXPECT_EQ(fs::exists(dir / "device.lock"), c.lock_held);

    auto text = stored_text(store);
    switch (c.record) {
        // "none" stands in for a missing record on both sides, so the unseeded case checks that no
        // record was created.
        case After::unchanged: EXPECT_EQ(text.value_or("none"), c.seeded ? before : "none"); break;
        case After::gone: EXPECT_EQ(text, std::nullopt); break;
        case After::rotated: {
            ASSERT_TRUE(text);
            auto now = json::parse(*text), old = json::parse(before);
            EXPECT_EQ(now.at("user_id"), "u_42");
            EXPECT_EQ(now.at("refresh_token"), kNewToken);
            // Equality is allowed because seeding and rotation may fall on the same clock value.
            EXPECT_GE(now.at("updated_at").get<long long>(), old.at("updated_at").get<long long>());
        }
    }
    auto posts = api_posts();
    // The off, no_record and lock_busy cases send nothing. Otherwise the first request must be the
    // refresh with the stored token.
    if (!posts.empty()) {
        EXPECT_EQ(posts[0].at("body"), R"({"refreshToken":")" + kOldToken + R"("})");
    }
    if (posts.size() > 1) {
        EXPECT_EQ(posts[1].at("headers").at("authorization"), "Bearer access-new");  // the refreshed token
    }

    if (!c.lock_held) return;
    // The marker was read at start although the lock was busy: the watcher
    // does not take it for a sign-out, but reacts to a newer one.
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(program.stderr_text().find("signed out elsewhere"), std::string::npos) << program.stderr_text();
    // One above the value read at start is enough to count as a new sign-out.
    write_marker(dir, old_marker + 1);
    EXPECT_TRUE(program.wait_stderr("signed out elsewhere", 5s)) << program.stderr_text();
}

const std::string kRefresh = "/api/auth/refresh", kMint = "/api/sso/ticket";

// A 401 or 403 removes the record, while a 500 or 502 keeps it. In ticket_502 the refresh had
// already succeeded, so the new token must be stored even though the start ends offline. An
// invalid new token ends in no-vault, before any ticket is requested. The names become test names,
// where GoogleTest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedSessionStart,
    ::testing::Values(
        StartCase{"off", "start: off", {}, {}, After::unchanged, true},
        StartCase{"no_record", "start: own sign-in (no-record)", {}, {}, After::unchanged, false, false, false},
        StartCase{"refresh_401", "start: own sign-in (refused)", {{kRefresh, reply(401)}}, {kRefresh}, After::gone},
        StartCase{"refresh_500", "start: own sign-in (offline)", {{kRefresh, reply(500)}}, {kRefresh},
                  After::unchanged},
        StartCase{"refresh_without_token", "start: own sign-in (offline)",
                  {{kRefresh, ok({{"refreshToken", kNewToken}})}}, {kRefresh}, After::unchanged},
        StartCase{"ticket_403", "start: own sign-in (refused)", {{kRefresh, kRefreshed}, {kMint, reply(403)}},
                  {kRefresh, kMint}, After::gone},
        StartCase{"ticket_502", "start: own sign-in (offline)", {{kRefresh, kRefreshed}, {kMint, reply(502)}},
                  {kRefresh, kMint}, After::rotated},
        StartCase{"rotated_token_invalid", "start: own sign-in (no-vault)",
                  {{kRefresh, ok({{"token", "a"}, {"refreshToken", "bad token!"}})}}, {kRefresh},
                  After::unchanged},
        StartCase{"lock_busy", "start: own sign-in (busy)", {{kRefresh, kRefreshed}}, {}, After::unchanged, false,
                  true},
        StartCase{"hand_off", "start: shared session \u2192 ticket hand-off",
                  {{kRefresh, kRefreshed}, {kMint, ok({{"ticket", kTicket}})}}, {kRefresh, kMint},
                  After::rotated}),
    [](const auto& p) { return p.param.name; });

}  // namespace
