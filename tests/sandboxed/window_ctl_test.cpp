// Window control seen from outside: the window's size, state, frame, focus
// and end as the window manager (openbox under Xvfb) shows them.
#include <functional>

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
bool centered(const std::string& w) {
    auto g = harness::x_window_geometry(w);
    return g && std::abs(g->x + g->width / 2 - 960) <= 40 && std::abs(g->y + g->height / 2 - 540) <= 40;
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
    ['size', {}], ['size', { width: 100, height: 50 }], ['maximize', {}], ['fullscreen', {}],
    ['size', { width: 800, height: 600 }], ['frameless', {}], ['framed', {}], ['size', { width: 10000, height: 9000 }],
    ['size', { width: 640, height: 480 }], ['front', {}], ['close', {}],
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

    step("ctl", 0);  // size: 1280 x 800 by default, centred
    EXPECT_TRUE(harness::wait_until([&] { return has_size(ctl, 1280, 800) && centered(ctl); }));
    step("ctl", 1);  // 100 x 50 is held at 320 x 240
    EXPECT_TRUE(harness::wait_until([&] { return has_size(ctl, 320, 240); }));
    step("ctl", 2);
    EXPECT_TRUE(harness::wait_until([&] { return maximized(ctl); }));
    step("ctl", 3);
    EXPECT_TRUE(harness::wait_until([&] { return fullscreen(ctl); }));
    step("ctl", 4);  // size on a fullscreen, maximized window leaves both
    EXPECT_TRUE(harness::wait_until([&] { return !fullscreen(ctl) && !maximized(ctl) && has_size(ctl, 800, 600); }))
        << state_of(ctl);
    step("ctl", 5);
    EXPECT_TRUE(harness::wait_until([&] { return frameless(ctl); }));
    step("ctl", 6);
    EXPECT_TRUE(harness::wait_until([&] { return !frameless(ctl); }));
    step("ctl", 7);  // 10000 x 9000 asks for 7680 x 4320: larger than this screen
    EXPECT_TRUE(harness::wait_until([&] {
        auto g = harness::x_window_geometry(ctl);
        return g && g->width > 1920 && g->height > 1080;
    }));
    step("ctl", 8);
    EXPECT_TRUE(harness::wait_until([&] { return has_size(ctl, 640, 480); }));

    step("main", 0);  // the main window takes the focus ...
    EXPECT_TRUE(harness::wait_until([&] { return active_window() == main_window; }));
    step("ctl", 9);  // ... and front gives it back
    EXPECT_TRUE(harness::wait_until([&] { return active_window() == ctl; }));
    // close: the page goes with its window, so no answer is awaited.
    Standin::set_page(cmdpage::web_origin() + "/step/ctl-10", "go", "text/plain");
    EXPECT_TRUE(harness::wait_until([&] { return harness::x_windows_of(program.pid()).size() == 1; }));
    EXPECT_EQ(program.wait(300ms), std::nullopt);

    // Closing the last window ends the program.
    Standin::set_page(cmdpage::web_origin() + "/step/main-1", "go", "text/plain");
    EXPECT_EQ(program.wait(20s), std::optional<int>(0));
}

}  // namespace
