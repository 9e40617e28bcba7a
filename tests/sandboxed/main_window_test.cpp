// The real program's main window: start address, page globals, title,
// maximized state, the local placeholder page and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "build_settings.hpp"
#include "harness/harness.hpp"
#include "common/start_address.hpp"

namespace {

using namespace harness;

const std::string kHost(settings::web_host);

// Reports what the initialization script gave the page; the red body tells
// the panel page from the blank placeholder on a screenshot.
constexpr std::string_view kBootPage = R"HTML(<!doctype html>
<html><head><script src="/__standin/report.js"></script></head>
<body style="margin:0;background:#ff0000"><script>
pqReport("boot", {href: location.href, panel: window.__QV_PANEL_URL,
                  lang: window.__QV_BOOT_LANG, langType: typeof window.__QV_BOOT_LANG});
</script></body></html>
)HTML";

// The locale variables a test has to pin down, because one inherited from the machine could change
// the boot language or the title.
const std::vector<std::string> kLocaleVars = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Builds options in which the locale comes from env alone: each name in kLocaleVars that env does
// not set goes to unset_env. With env {LC_ALL=C}, the names LANGUAGE, LC_MESSAGES and LANG are
// unset, so a developer's own LANG cannot alter the result.
Program::Options with_locale(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env) {
    Program::Options o;
    o.args = std::move(args);
    for (const auto& v : kLocaleVars) {
        bool set = false;
        for (const auto& [k, _] : env) set = set || k == v;
        if (!set) o.unset_env.push_back(v);
    }
    // Moved only after the loop, which still reads env for every variable.
    o.env = std::move(env);
    return o;
}

// The colour of the screen's centre as "r,g,b" (0-255 each).
std::string centre_colour() {
    // Failures come back as text instead of a colour, so the caller's EXPECT_EQ fails and prints
    // the reason.
    std::string shot = temp_dir("shot") + "/screen.png";
    if (!screenshot(shot)) return "no screenshot";
    Program::Options o;
    o.path = "convert";
    // With centre gravity the 1x1 crop keeps the single middle pixel, and each channel, a fraction
    // from 0 to 1, is scaled to 0-255. A pure red pixel prints "255,0,0".
    o.args = {shot, "-gravity", "center", "-crop", "1x1+0+0", "-depth", "8", "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"};
    auto r = run_program(o, 20s);
    return r.status == 0 ? r.out : "convert failed: " + r.err;
}

// Asks the window manager to close the window, as a user would.
void close_window(const std::string& window) {
    Program::Options o;
    o.path = "xdotool";
    // The --sync flag waits until the window is really active. Without it alt+F4 could reach
    // whichever window had the focus before.
    o.args = {"windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"};
    run_program(o, 15s);
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Standin::reset();
        Standin::set_page("https://" + kHost + "/app/quennet", kBootPage);
    }
};

TEST_F(MainWindow, OpensMaximizedOnThePanelPageAndClosesWithZero) {
    Program program(with_locale({}, {{"LANG", "fa_IR.UTF-8"}}));
    auto boot = Standin::wait_report("boot");
    ASSERT_TRUE(boot) << program.stderr_text();
    EXPECT_EQ(boot->at("data").at("href"), quennet::panel_start_url());
    EXPECT_EQ(boot->at("data").at("panel"), quennet::panel_start_url());
    EXPECT_EQ(boot->at("data").at("lang"), "fa");

    auto window = wait_x_window(program.pid());
    ASSERT_TRUE(window);
    EXPECT_EQ(x_window_name(*window), std::string(quennet::kTitlePersian));
    std::string state;
    // The window manager sets the state some time after the window appears, so this polls up to 50
    // times 100 ms, about 5 s. An unreadable property counts as empty and is tried again.
    for (int i = 0; i < 50 && state.find("MAXIMIZED_HORZ") == std::string::npos; ++i) {
        state = x_window_property(*window, "_NET_WM_STATE").value_or("");
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(state.find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos) << state;
    EXPECT_NE(x_window_property(*window, "_NET_WM_ICON").value_or("").find("32 x 32"), std::string::npos);
    // The boot report is sent by a script while the page is still loading, so it does not prove
    // that the red body has been painted. The pause leaves time for that before the screenshot.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(centre_colour(), "255,0,0");

    close_window(*window);
    EXPECT_EQ(program.wait(20s), 0) << program.stderr_text();
}

TEST_F(MainWindow, KeepsASameHostArgumentExactlyAsTyped) {
    std::string upper = kHost;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Standin::set_page("https://" + kHost + "/app/quennet/second", kBootPage);
    // Quotes, a backslash, control bytes, a tab and a newline all have to survive the trip into
    // the page's script as one string. The panel global is compared with the whole text, but href
    // only up to the "?", because the browser's URL parser lower-cases the host and drops tabs and
    // newlines.
    const std::string typed = "https://" + upper + "/app/quennet/second?q=\"a\"\\b'c\x01\x1f\x7f&t=\tx\n#end";

    // LC_ALL=C comes before LANG in the usual locale order, yet the boot language is expected to
    // be "de": "C" names no language and the search goes on to LANG.
    Program program(with_locale({typed}, {{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}));
    auto boot = Standin::wait_report("boot");
    ASSERT_TRUE(boot) << program.stderr_text();
    const auto& data = boot->at("data");
    EXPECT_EQ(data.at("panel"), typed);
    EXPECT_TRUE(data.at("href").get<std::string>().starts_with("https://" + kHost + "/app/quennet/second?"))
        << data.dump();
    EXPECT_EQ(data.at("lang"), "de");

    auto window = wait_x_window(program.pid());
    ASSERT_TRUE(window);
    EXPECT_EQ(x_window_name(*window), std::string(quennet::kTitleEnglish));
}

TEST_F(MainWindow, EmptyBootLanguageAndEnglishTitleUnderC) {
    Program program(with_locale({}, {{"LC_ALL", "C"}}));
    auto boot = Standin::wait_report("boot");
    ASSERT_TRUE(boot) << program.stderr_text();
    EXPECT_EQ(boot->at("data").at("lang"), "");
    // The type is checked as well, so that an empty language stays distinct from a global that was
    // never set.
    EXPECT_EQ(boot->at("data").at("langType"), "string");
    auto window = wait_x_window(program.pid());
    ASSERT_TRUE(window);
    EXPECT_EQ(x_window_name(*window), std::string(quennet::kTitleEnglish));
}

// Accepted by the address check, but not beginning with "http": the window
// shows the local placeholder and the panel host is never asked.
TEST_F(MainWindow, StartAddressNotBeginningWithHttpShowsThePlaceholder) {
    // Both spellings lead to the page served above once a URL parser has normalised them, so a red
    // centre or a recorded request would show that the address was loaded after all.
    for (const std::string& typed : {"HTTPS://" + kHost + "/app/quennet", "  https://" + kHost + "/app/quennet"}) {
        Standin::reset();
        Standin::set_page("https://" + kHost + "/app/quennet", kBootPage);
        Program program(with_locale({typed}, {{"LC_ALL", "C"}}));
        auto window = wait_x_window(program.pid());
        ASSERT_TRUE(window) << typed << ": " << program.stderr_text();
        // The absence of a request cannot be waited for, so a fixed time is given in which a wrong
        // load would show up.
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(centre_colour(), "255,255,255") << typed;
        EXPECT_TRUE(Standin::requests().empty()) << typed << ": " << Standin::requests().dump();
        EXPECT_FALSE(Standin::wait_report("boot", 100ms));
        program.terminate();
    }
}

// The environment of the program's descendants (its web and network processes).
std::vector<std::string> descendant_environments(pid_t root) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        // Entries of /proc that are not processes, such as "meminfo", give 0 here and are skipped.
        pid_t pid = std::atoi(e.path().filename().c_str());
        if (pid <= 0 || pid == root) continue;
        // Climbs from the process through its parents until it meets root, which also finds
        // grandchildren. Reaching process 1 or 0 means it is no descendant.
        for (pid_t p = pid; p > 1;) {
            std::ifstream stat(e.path().parent_path() / std::to_string(p) / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            // The process name stands in parentheses and may itself contain ")", so the last one
            // is the end of the name. In "42 (a) b) S 7 ..." the parent id 7 begins four
            // characters after it. A process that has just exited gives empty text and ends the
            // climb.
            auto close = text.rfind(')');
            if (close == std::string::npos) break;
            p = std::atoi(text.c_str() + close + 4);  // ") S PPID"
            if (p == root) {
                std::ifstream environ(e.path() / "environ");
                out.emplace_back((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
                break;
            }
        }
    }
    return out;
}

// An absent variable becomes "1"; a present one keeps its value, even "0" or empty.
TEST_F(MainWindow, SetsTheWebKitEnvironmentDefaultsOnlyWhenAbsent) {
    struct Case { std::vector<std::pair<std::string, std::string>> env; std::vector<std::string> unset, expected; };
    const Case cases[] = {
        {{}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"},
         {"WEBKIT_DISABLE_DMABUF_RENDERER=1", "WEBKIT_DISABLE_COMPOSITING_MODE=1"}},
        {{{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", ""}}, {},
         {"WEBKIT_DISABLE_DMABUF_RENDERER=", "WEBKIT_DISABLE_COMPOSITING_MODE=0"}},
    };
    for (const auto& c : cases) {
        Standin::reset();
        Standin::set_page("https://" + kHost + "/app/quennet", kBootPage);
        Program::Options o = with_locale({}, {{"LC_ALL", "C"}});
        o.env.insert(o.env.end(), c.env.begin(), c.env.end());
        o.unset_env.insert(o.unset_env.end(), c.unset.begin(), c.unset.end());
        Program program(o);
        ASSERT_TRUE(Standin::wait_report("boot")) << program.stderr_text();
        auto environments = descendant_environments(program.pid());
        // Without this check an empty list would let the loop below pass without testing anything.
        ASSERT_FALSE(environments.empty());
        for (const auto& env : environments) {
            // Entries in environ are separated by NUL bytes. The added leading NUL lets the first
            // entry match like the others, and the NULs around the wanted text force a whole
            // match: "NAME=" is not found in "NAME=1".
            std::string text = std::string(1, '\0') + env;
            for (const auto& want : c.expected)
                EXPECT_NE(text.find(std::string(1, '\0') + want + '\0'), std::string::npos) << want;
        }
        program.terminate();
    }
}

// Uses no fixture because no page is needed: with both display variables removed the program has
// to end by itself, with a non-zero status and the message on stderr.
TEST(MainWindowStart, WithoutADisplayPrintsTheFailureLine) {
    Program::Options o;
    o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    auto r = run_program(o, 30s);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("error while running pelko desktop shell: "), std::string::npos) << r.err;
}

}  // namespace
