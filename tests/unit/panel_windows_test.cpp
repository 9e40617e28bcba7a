// Panel windows and window control: labels, size limits and the panel
// window's initialization script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_settings.hpp"
#include "commands/panel_windows.hpp"
#include "commands/window_ctl.hpp"
#include "common/start_address.hpp"

using quennet::InnerSize;
using quennet::panel_window_init_script;
using quennet::panel_window_label;
using quennet::panel_window_size;
using quennet::window_ctl_size;

namespace embedded {
extern const std::string_view desktop_bridge_script;
}

namespace {

TEST(PanelWindowLabel, KeepsAsciiLettersDigitsUnderscoreHyphenUpTo48) {
    const std::string sixty = std::string(30, 'a') + std::string(30, 'B');
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "pelko-game"},
        {"", "pelko-game"},
        {" !?.()", "pelko-game"},
        {"بازی", "pelko-game"},
        {"My Game #2: بازی_one-x", "MyGame2_one-x"},
        {"private-room 7", "private-room7"},
        {sixty, sixty.substr(0, 48)},
        {std::string(47, 'x') + "é" + "yz", std::string(47, 'x') + "y"},  // stops once 48 are kept
        {"main", "main"},
    };
    for (const auto& [label, expected] : cases) EXPECT_EQ(panel_window_label(label), expected);
}

TEST(WindowSizes, LimitsOfPanelWindowsAndSizeOp) {
    struct Case {
        std::optional<double> w, h;
        double pw, ph;  // panel window
        double cw, ch;  // window control "size"
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 1280, 800, 1280, 800},
        {100, 100, 480, 360, 320, 240},
        {100, 50, 480, 360, 320, 240},
        {10000, 9000, 7680, 4320, 7680, 4320},
        {99999, std::nullopt, 7680, 800, 7680, 800},
        {640.5, 400.25, 640.5, 400.25, 640.5, 400.25},  // not rounded
        {-5, 0, 480, 360, 320, 240},
    };
    for (const Case& c : cases) {
        InnerSize p = panel_window_size(c.w, c.h);
        InnerSize s = window_ctl_size(c.w, c.h);
        EXPECT_EQ(p.width, c.pw);
        EXPECT_EQ(p.height, c.ph);
        EXPECT_EQ(s.width, c.cw);
        EXPECT_EQ(s.height, c.ch);
    }
}

TEST(PanelWindowInitScript, StartAddressLineThenTheBridge) {
    auto panel = weburl::parse(quennet::panel_start_url());
    ASSERT_TRUE(panel.ok());
    std::string script = panel_window_init_script(*panel);
    std::string first = "window.__QV_PANEL_URL=\"https://" + std::string(settings::web_host) +
                        "/app/quennet?standalone=1&sv=2.0.0.16\";\n";
    EXPECT_EQ(script, first + std::string(embedded::desktop_bridge_script));
    EXPECT_EQ(script.find("__QV_BOOT_LANG"), std::string::npos);
}

}  // namespace
