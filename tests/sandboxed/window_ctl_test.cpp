// Window control seen from outside: the window's size, state, frame, focus
// and end as the window manager (openbox under Xvfb) shows them.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>

#include "command_page.hpp"

namespace {

using namespace std::chrono_literals;
using harness::Program;
using harness::Standin;
using nlohmann::json;

std::string state_of(const std::string& window) {
    return harness::x_window_property(window, "_NET_WM_STATE").value_or("");
}
bool maximized(const std::string& w) {
    std::string s = state_of(w);
    return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}
bool fullscreen(const std::string& w) { return state_of(w).find("_NET_WM_STATE_FULLSCREEN") != std::string::npos; }
bool has_size(const std::string& w, int width, int height) {
    auto g = harness::x_window_geometry(w);
    return g && g->width == width && g->height == height;
}
// The number after `label` in xwininfo's report.
std::optional<int> xwininfo_value(const std::string& report, const std::string& label) {
    auto at = report.find(label);
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(report.c_str() + at + label.size());
}
// The window's frame (the window plus what the window manager draws around
// it) in the middle of the 1920 x 1080 screen, to a pixel or two.
bool centered(const std::string& w) {
    auto extents = harness::x_window_property(w, "_NET_FRAME_EXTENTS");
    int left = 0, right = 0, top = 0, bottom = 0;
    if (!extents || std::sscanf(extents->c_str(), "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4) return false;
    std::string report = harness::shell_output("xwininfo -id " + w);
    auto x = xwininfo_value(report, "Absolute upper-left X:"), y = xwininfo_value(report, "Absolute upper-left Y:");
    auto width = xwininfo_value(report, "Width:"), height = xwininfo_value(report, "Height:");
    if (!x || !y || !width || !height) return false;
    double middle_x = *x - left + (*width + left + right) / 2.0;
    double middle_y = *y - top + (*height + top + bottom) / 2.0;
    return std::abs(middle_x - 960) <= 2 && std::abs(middle_y - 540) <= 2;
}
std::string where(const std::string& w) {
    return harness::shell_output("xwininfo -id " + w + " | grep -E 'Absolute|Width|Height'") + "frame " +
           harness::x_window_property(w, "_NET_FRAME_EXTENTS").value_or("?");
}
bool frameless(const std::string& w) {
    return harness::x_window_property(w, "_NET_FRAME_EXTENTS").value_or("?") == "0, 0, 0, 0";
}
std::string active_window() {
    auto v = harness::x_window_property("root", "_NET_ACTIVE_WINDOW");
    auto at = v ? v->find("0x") : std::string::npos;
    return at == std::string::npos ? "" : std::to_string(std::stoul(v->substr(at), nullptr, 16));
}

// Both pages run numbered steps: wait for /step/<who>-<n>, do one call,
// report its answer as "<who>-<n>".
constexpr const char* kStepper = R"JS(
  const who = location.pathname === '/ctl' ? 'ctl' : 'main';
  const steps = who === 'ctl' ? [
    ['size', {}], ['size', { width: 100, height: 50 }], ['maximize', {}], ['size', { width: 700, height: 500 }],
    ['maximize', {}], ['fullscreen', {}], ['size', { width: 800, height: 600 }], ['frameless', {}], ['framed', {}],
    ['size', { width: 10000, height: 9000 }], ['size', { width: 640, height: 480 }], ['front', {}], ['close', {}],
  ] : [['front', {}], ['close', {}]];
  if (who === 'main') {
    pqReport('open', await call('pelko_open_window', { url: location.origin + '/ctl', label: 'private-ctl' }));
    pqReport('main-errors', [
      await call('pelko_window_ctl', { op: 'Size' }),
      await call('pelko_window_ctl', { op: 'sizes' }),
      await call('pelko_window_ctl', { op: '' }),
      await call('pelko_window_ctl', {}),
      await call('pelko_window_ctl', { op: 'close', width: '800' }),
    ]);
  }
  for (let i = 0; i < steps.length; i++) {
    await waitFor('/step/' + who + '-' + i);
    const [op, size] = steps[i];
    pqReport(who + '-' + i, await call('pelko_window_ctl', Object.assign({ op }, size)));
  }
)JS";

class WindowCtl : public testing::Test {
protected:
    void SetUp() override { Standin::reset(); }
    // Runs step `n` of `who` and expects it to answer null.
    void step(const std::string& who, int n) {
        Standin::set_page(cmdpage::web_origin() + "/step/" + who + "-" + std::to_string(n), "go", "text/plain");
        EXPECT_EQ(cmdpage::report(who + "-" + std::to_string(n)), json({{"ok", nullptr}})) << who << " " << n;
    }
};

TEST_F(WindowCtl, OpsShowInTheWindowState) {
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(kStepper));
    Standin::set_page(cmdpage::web_origin() + "/ctl", cmdpage::page(kStepper));
    Program program(cmdpage::program_options());
    EXPECT_EQ(cmdpage::report("open"), json({{"ok", nullptr}}));
    const std::string unknown = "pelko_window_ctl: unknown op";
    json errors = cmdpage::report("main-errors");
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[0], json({{"err", unknown}}));
    EXPECT_EQ(errors[1], json({{"err", unknown}}));
    EXPECT_EQ(errors[2], json({{"err", unknown}}));
    EXPECT_EQ(errors[3]["err"], "invalid args `op` for command `pelko_window_ctl`: command pelko_window_ctl missing "
                                "required key op");
    EXPECT_EQ(errors[4].value("err", std::string()).rfind("invalid args `width` for command `pelko_window_ctl`: ", 0),
              0u)
        << "a bad width fails even the ops that do not use it";

    auto windows = harness::x_windows_of(program.pid());
    ASSERT_EQ(windows.size(), 2u) << "the bad close closed nothing";
    const std::string main_window = windows[0], ctl = windows[1];
    ASSERT_TRUE(harness::wait_until([&] { return maximized(main_window); })) << "the main window opens maximized";

    // Every resize is centred with the size asked for, also when the window
    // still shows another one (its old size, or the screen's).
    step("ctl", 0);  // size: 1280 x 800 by default, centred
    EXPECT_TRUE(harness::wait_until([&] { return has_size(ctl, 1280, 800) && centered(ctl); })) << where(ctl);
    step("ctl", 1);  // 100 x 50 is held at 320 x 240
    EXPECT_TRUE(harness::wait_until([&] { return has_size(ctl, 320, 240) && centered(ctl); })) << where(ctl);
    step("ctl", 2);
    EXPECT_TRUE(harness::wait_until([&] { return maximized(ctl); }));
    step("ctl", 3);  // size on a maximized window
    EXPECT_TRUE(harness::wait_until([&] { return !maximized(ctl) && has_size(ctl, 700, 500) && centered(ctl); }))
        << state_of(ctl) << " " << where(ctl);
    step("ctl", 4);
    EXPECT_TRUE(harness::wait_until([&] { return maximized(ctl); }));
    step("ctl", 5);
    EXPECT_TRUE(harness::wait_until([&] { return fullscreen(ctl); }));
    step("ctl", 6);  // size on a fullscreen, maximized window leaves both
    EXPECT_TRUE(harness::wait_until(
        [&] { return !fullscreen(ctl) && !maximized(ctl) && has_size(ctl, 800, 600) && centered(ctl); }))
        << state_of(ctl) << " " << where(ctl);
    step("ctl", 7);
    EXPECT_TRUE(harness::wait_until([&] { return frameless(ctl); }));
    step("ctl", 8);
    EXPECT_TRUE(harness::wait_until([&] { return !frameless(ctl); }));
    step("ctl", 9);  // 10000 x 9000 asks for 7680 x 4320: larger than this screen
    EXPECT_TRUE(harness::wait_until([&] {
        auto g = harness::x_window_geometry(ctl);
        return g && g->width > 1920 && g->height > 1080;
    }));
    step("ctl", 10);
    EXPECT_TRUE(harness::wait_until([&] { return has_size(ctl, 640, 480) && centered(ctl); })) << where(ctl);

    step("main", 0);  // the main window takes the focus ...
    EXPECT_TRUE(harness::wait_until([&] { return active_window() == main_window; }));
    step("ctl", 11);  // ... and front gives it back
    EXPECT_TRUE(harness::wait_until([&] { return active_window() == ctl; }));
    // close: the page goes with its window, so no answer is awaited.
    Standin::set_page(cmdpage::web_origin() + "/step/ctl-12", "go", "text/plain");
    EXPECT_TRUE(harness::wait_until([&] { return harness::x_windows_of(program.pid()).size() == 1; }));
    EXPECT_EQ(program.wait(300ms), std::nullopt);

    // Closing the last window ends the program.
    Standin::set_page(cmdpage::web_origin() + "/step/main-1", "go", "text/plain");
    EXPECT_EQ(program.wait(20s), std::optional<int>(0));
}

// The sample panel of `tools/run --local`: every window button it has sends
// an op that the command carries out.
TEST_F(WindowCtl, SamplePanelButtonsSendOpsThatWork) {
    auto sample = harness::http_request("GET", cmdpage::panel_page_url());
    ASSERT_EQ(sample.status, 200) << sample.error;
    ASSERT_NE(sample.body.find("sample-panel-loaded"), std::string::npos) << "the stand-in's own sample page";
    json calls = json::array();
    const std::regex button(R"re(<button data-op="([^"]*)"(?: data-width="([0-9]+)" data-height="([0-9]+)")?)re");
    for (std::sregex_iterator it(sample.body.begin(), sample.body.end(), button), end; it != end; ++it) {
        json args = {{"op", (*it)[1].str()}};
        if ((*it)[2].matched) args["width"] = std::stoi((*it)[2].str()), args["height"] = std::stoi((*it)[3].str());
        calls.push_back(args);
    }
    ASSERT_GE(calls.size(), 3u) << sample.body;

    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page("const calls = " + calls.dump() + R"JS(;
      const answers = [];
      for (const args of calls) answers.push(await call('pelko_window_ctl', args));
      pqReport('answers', answers);
    )JS"));
    Program program(cmdpage::program_options());
    json answers = cmdpage::report("answers");
    ASSERT_EQ(answers.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(answers[i], json({{"ok", nullptr}})) << calls[i];
}

}  // namespace
