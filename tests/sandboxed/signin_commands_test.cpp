// The five sign-in commands called by real pages in the real program, with
// the real secret store and the stand-in's scripted platform API.
#include <gtest/gtest.h>

#include <thread>

#include "build_settings.hpp"
#include "common/start_address.hpp"
#include "sandboxed/signin_support.hpp"
#include "shared_signin/dir.hpp"

namespace {

using namespace signin_test;
using namespace harness;
namespace fs = std::filesystem;

const std::string kHost(settings::web_host);
const std::string kOther(settings::other_site);
const std::string kCmdsUrl = "https://" + kHost + "/app/quennet/cmds";
// In the first test this line has to appear exactly once, as the last one, because a second window
// reset would log it again.
const std::string kElsewhere = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

// Builds the shape in which the pages report one successful step: ok_answer({{"signed_in",
// false}}) becomes {"ok":{"signed_in":false}}. With err_answer it lets a test compare a whole run
// of steps with one array, order included.
json ok_answer(const json& v) { return {{"ok", v}}; }
json err_answer(const std::string& e) { return {{"err", e}}; }

class SigninCommands : public ::testing::Test {
protected:
    // Each test gets its own sign-in folder and begins without a stored record. The "start: own
    // sign-in (no-record)" line expected by the first two tests depends on that; the other two
    // seed a record themselves.
    void SetUp() override {
        Standin::reset();
        Standin::set_page("https://" + kHost + "/app/quennet", kLandingPage);
        dir = fs::path(temp_dir("signin")) / "shared";
        store = store_for(dir);
        clear_record(store);
    }
    // The page with the steps is passed as the start address, and the program is pointed at the
    // folder the test's own store was made for. When `on` is true the switch variable is removed
    // rather than left alone, so a value inherited from the test run's environment cannot turn the
    // shared sign-in off.
    Program::Options options(bool on = true) {
        Program::Options o;
        o.args = {kCmdsUrl};
        o.env = {{"PELKO_SIGNIN_DIR", dir.string()}};
        if (on) o.unset_env = {"PELKO_SHARED_SIGNIN"};
        else o.env.push_back({"PELKO_SHARED_SIGNIN", "0"});
        return o;
    }
    fs::path dir;
    shared_signin::SharedStore store;
};

// Replies for one path are used in the order they are scripted. Mint acc-1 takes the good ticket
// and the u_page session, share tkt-2 takes the u.bad session and ends in no-vault, and mint acc-3
// takes the 401 and ends in refused. Reordering the steps or the replies changes which step gets
// which answer.
TEST_F(SigninCommands, FromTheOwnPageTheJobsRunAndForgetResetsTheWindowOnce) {
    Standin::script_api("/api/sso/ticket", ok({{"ticket", "ticket-0123456789abcdef"}}));
    Standin::script_api("/api/sso/ticket", reply(401));
    Standin::script_api("/api/sso/client-session", session("u_page", "refresh-page-00001"));
    Standin::script_api("/api/sso/client-session", session("u.bad", "refresh-page-00002"));
    Standin::script_api("/api/auth/logout", reply(200, "{}"));
    const json steps = json::array({
        {"pelko_signin_state", json::object()},
        {"pelko_signin_mint", {{"access", "   "}}},
        {"pelko_signin_mint", json::object()},
        {"pelko_signin_share", {{"ticket", ""}}},
        {"pelko_signin_mint", {{"access", "acc-1"}}},
        {"pelko_signin_state", json::object()},
        {"pelko_signin_share", {{"ticket", "tkt-2"}}},
        {"pelko_signin_mint", {{"access", "acc-3"}}},
        {"pelko_signin_forget", json::object()},
    });
    Standin::set_page(kCmdsUrl, steps_page(steps));

    Program program(options());
    ASSERT_TRUE(wait_steps(kCmdsUrl, steps.size())) << program.stderr_text() << step_answers(kCmdsUrl).dump();
    const json expected = json::array({
        ok_answer({{"signed_in", false}}),
        err_answer("bad-token"),
        err_answer("invalid args `access` for command `pelko_signin_mint`: "
                   "command pelko_signin_mint missing required key access"),
        err_answer("bad-ticket"),
        ok_answer(true),
        ok_answer({{"signed_in", true}}),
        err_answer("no-vault"),
        err_answer("refused"),
        ok_answer(true),
    });
    EXPECT_EQ(step_answers(kCmdsUrl), expected);
    EXPECT_EQ(stored_text(store), std::nullopt);

    // The forget advanced the marker; this program's own watcher resets the
    // window to its start address like after a sign-out elsewhere.
    auto landing = Standin::wait_report("landing", 10s);
    ASSERT_TRUE(landing) << program.stderr_text();
    // The window goes back to the address from the command line, unlike
    // `pelko_signin_forget_here`, which shows the built-in one.
    EXPECT_EQ(landing->at("data").at("href"), kCmdsUrl);
    EXPECT_EQ(landing->at("data").at("cookie"), "");
    // Shows that the steps page did have a cookie. Without this, the empty cookie on the landing
    // page could also mean that none was ever set.
    EXPECT_EQ(started_report(kCmdsUrl).value_or(json()).value("cookie", ""), "c=1");
    // Leaves the watcher time for further rounds, so that a repeated reset would show up as an
    // extra line below.
    std::this_thread::sleep_for(3500ms);
    // Nine steps give only six job lines here: the two state queries and the mint without its
    // `access` key log nothing. The first and last entries come from the start step and the
    // watcher.
    const std::vector<std::string> lines = {
        "start: own sign-in (no-record)", "mint: bad-token", "adopt: bad-ticket", "mint: shared record written",
        "adopt: no-vault", "mint: refused", "forget: record removed", kElsewhere,
    };
    EXPECT_EQ(signin_lines(program.stderr_text()), lines);

    auto posts = api_posts();
    // The blank, missing and empty inputs sent no request, so five posts remain. This has to be an
    // ASSERT, since the checks below index up to posts[4].
    ASSERT_EQ(api_post_paths(), (std::vector<std::string>{"/api/sso/ticket", "/api/sso/client-session",
                                                          "/api/sso/client-session", "/api/sso/ticket",
                                                          "/api/auth/logout"}));
    EXPECT_EQ(posts[0].at("headers").at("authorization"), "Bearer acc-1");
    EXPECT_EQ(posts[2].at("body"), R"({"ticket":"tkt-2"})");
    // Forget signs out with the token from the first mint. The failed share and the refused mint
    // in between therefore left the stored record as it was.
    EXPECT_EQ(posts[4].at("body"), R"({"everywhere":true,"refreshToken":"refresh-page-00001"})");
}

TEST_F(SigninCommands, ForgetHereClearsAndShowsTheBuiltInAddressWithoutTheWatcherActing) {
    Standin::set_page(kCmdsUrl, steps_page(json::array({{"pelko_signin_forget_here", json::object()}})));
    Program program(options());
    auto landing = Standin::wait_report("landing", 30s);
    ASSERT_TRUE(landing) << program.stderr_text();
    // The program was started with kCmdsUrl, so arriving at the built-in address shows that the
    // command line address is not used for this reset.
    EXPECT_EQ(landing->at("data").at("href"), quennet::panel_start_url());
    EXPECT_EQ(landing->at("data").at("cookie"), "");
    EXPECT_EQ(started_report(kCmdsUrl).value_or(json()).value("cookie", ""), "c=1");
    // The marker reads 0 until a sign-out is noted, so a positive value means that it advanced
    // even though there was no record to remove.
    EXPECT_GT(shared_signin::read_signed_out_at(dir), 0);
    std::this_thread::sleep_for(3500ms);  // two watcher periods: its own sign-out is not news
    EXPECT_EQ(signin_lines(program.stderr_text()),
              (std::vector<std::string>{"start: own sign-in (no-record)", "forget: no record",
                                        "forget: this app clears its cookies now"}));
}

// With the switch off, the seeded record must survive all five commands, and no API reply is
// scripted because no request is expected.
TEST_F(SigninCommands, SwitchedOffAnswersFalseButForgetHereStillResets) {
    const std::string before = seed_record(store, "u_kept", "refresh-kept-00001");
    const json steps = json::array({
        {"pelko_signin_state", json::object()},
        {"pelko_signin_mint", {{"access", "acc-1"}}},
        {"pelko_signin_share", {{"ticket", "tkt-1"}}},
        {"pelko_signin_forget", json::object()},
        {"pelko_signin_forget_here", json::object()},
    });
    Standin::set_page(kCmdsUrl, steps_page(steps));
    Program program(options(false));
    auto landing = Standin::wait_report("landing", 30s);
    ASSERT_TRUE(landing) << program.stderr_text();
    EXPECT_EQ(landing->at("data").at("href"), quennet::panel_start_url());
    EXPECT_EQ(landing->at("data").at("cookie"), "");
    EXPECT_EQ(started_report(kCmdsUrl).value_or(json()).value("cookie", ""), "c=1");
    auto answers = step_answers(kCmdsUrl);
    // Four answers are certain, since the page is replaced only by the fifth command. The check
    // must come before the erase, which needs at least four elements and removes nothing when
    // there are exactly four.
    ASSERT_GE(answers.size(), 4u) << answers.dump();
    answers.erase(answers.begin() + 4, answers.end());  // the last answer may be lost with the page
    EXPECT_EQ(answers, json::array({ok_answer({{"signed_in", false}}), ok_answer(false), ok_answer(false),
                                    ok_answer(false)}));
    EXPECT_EQ(signin_lines(program.stderr_text()),
              (std::vector<std::string>{"start: off", "forget: this app clears its cookies now"}));
    EXPECT_TRUE(api_posts().empty()) << api_posts().dump();
    EXPECT_EQ(stored_text(store), before);
    // Switched off, the reset stays local: the marker is not advanced, so other programs sharing
    // the folder see no sign-out.
    EXPECT_EQ(shared_signin::read_signed_out_at(dir), 0);
}

// Other windows and other pages get "no" (or are stopped earlier by the access
// table); no job runs for them.
TEST_F(SigninCommands, OnlyTheMainWindowOnThePanelHostOverHttpsIsTheOwnPage) {
    // Each address breaks one condition: `side` is the right host over https but in a second
    // window, `other` is the main window on another host, and `plain` is the main window on the
    // panel host over http.
    const std::string side = "https://" + kHost + "/app/quennet/side";
    const std::string other = "https://" + kOther + "/app/quennet/cmds";
    const std::string plain = "http://" + kHost + "/app/quennet/plain";
    const json own_page_commands = json::array({
        {"pelko_signin_state", json::object()},
        {"pelko_signin_mint", {{"access", "acc-1"}}},
        {"pelko_signin_share", {{"ticket", "tkt-1"}}},
        {"pelko_signin_forget_here", json::object()},
    });
    Standin::set_page(kCmdsUrl, steps_page(json::array({{"pelko_open_window", {{"url", side}, {"label", "pelko-battle-1"}}}}), other));
    Standin::set_page(side, steps_page(own_page_commands));
    Standin::set_page(other, steps_page(own_page_commands, plain));
    Standin::set_page(plain, steps_page(json::array({{"pelko_signin_state", json::object()}})));
    seed_record(store, "u_kept", "refresh-kept-00001");
    // The seeded record makes the start step try a refresh. The 500 makes it fall back to the
    // page's own sign-in, so the window opens kCmdsUrl and the chain of pages can begin.
    Standin::script_api("/api/auth/refresh", reply(500));

    Program program(options());
    ASSERT_TRUE(wait_steps(side, 4)) << program.stderr_text();
    ASSERT_TRUE(wait_steps(other, 4)) << program.stderr_text();
    ASSERT_TRUE(wait_steps(plain, 1)) << program.stderr_text();
    const json no = json::array({err_answer("no"), err_answer("no"), err_answer("no"), err_answer("no")});
    EXPECT_EQ(step_answers(side), no);
    EXPECT_EQ(step_answers(other), no);
    // Over plain http the call is stopped by the access table, so the text differs from the "no"
    // that the command itself gives.
    EXPECT_EQ(step_answers(plain), json::array({err_answer("Command pelko_signin_state not allowed by ACL")}));
    EXPECT_EQ(signin_lines(program.stderr_text()), std::vector<std::string>{"start: own sign-in (offline)"});
    // The one request belongs to the start step. Any job run for these pages would add a path
    // here.
    EXPECT_EQ(api_post_paths(), std::vector<std::string>{"/api/auth/refresh"});
}

}  // namespace
