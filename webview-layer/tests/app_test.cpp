// What the layer decides without a display: the failure to start, and
// where website data goes.
#include <cstdlib>

#include <gtest/gtest.h>

#include "../src/gtk/web_context.hpp"
#include "wvl/app.hpp"

namespace {

TEST(AppBuilder, FailsWithoutADisplay) {
    // GTK finds its display through these two variables. They stay unset for the rest of the
    // process.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Shows that build gives up before it calls the setup function.
    bool setup_ran = false;
    auto app = wvl::AppBuilder()
                   .setup([&](wvl::App) -> wvl::Result<void> {
                       setup_ran = true;
                       return {};
                   })
                   .build(wvl::Context{});
    // ASSERT, because error() is read next and needs a failed result.
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.error().text, "failed to initialize GTK: cannot open display");
    EXPECT_FALSE(setup_ran);
}

TEST(WebsiteData, FolderByIdentifier) {
    struct Case {
        const char* xdg_data_home;  // null: unset
        const char* home;
        const char* identifier;
        const char* folder;         // null: refused
    };
    // XDG_DATA_HOME counts only when it holds an absolute path; unset, empty or relative, it gives
    // way to .local/share under HOME. An identifier that is empty or has ".." as a path component
    // is refused, even with a usable base folder.
    const Case cases[] = {
        {"/data", "/home/u", "org.example.app", "/data/org.example.app"},
        {nullptr, "/home/u", "org.example.app", "/home/u/.local/share/org.example.app"},
        {"", "/home/u", "org.example.app", "/home/u/.local/share/org.example.app"},
        {"relative/dir", "/home/u", "org.example.app", "/home/u/.local/share/org.example.app"},
        {"/data", "/home/u", "", nullptr},
        {"/data", "/home/u", "..", nullptr},
        {"/data", "/home/u", "a/../../b", nullptr},
    };
    for (const Case& c : cases) {
        if (c.xdg_data_home) {
            setenv("XDG_DATA_HOME", c.xdg_data_home, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        setenv("HOME", c.home, 1);
        auto dir = wvl::detail::website_data_dir(c.identifier);
        if (c.folder) {
            // On failure the error text takes the folder's place, so the mismatch printed shows
            // the reason.
            EXPECT_EQ(dir.ok() ? *dir : dir.error().text, c.folder) << c.identifier;
        } else {
            EXPECT_FALSE(dir.ok()) << c.identifier;
        }
    }
}

}  // namespace
