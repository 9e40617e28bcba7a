// Windows in a real loop: builder attributes, requests from other threads,
// and how the loop ends.
#include <atomic>
#include <thread>

#include "ui_fixture.hpp"

#include <gdk/gdkx.h>  // after the test headers: its X11 macros clash with them

namespace {

using namespace wvltest;
using wvl::WindowBuilder;
using wvl::WindowUrl;

wvl::Assets site() {
    return assets({{"/index.html", "<!doctype html><title>one</title><p>one"},
                   {"/second.html", "<!doctype html><title>two</title><p>two"}});
}

GtkWindow* toplevel(const wvl::Window& w) { return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(webview_of(w)))); }

bool window_manager_maximizes() {
    return gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                               gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
}

std::pair<int, int> size_of(GtkWindow* w) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return {width, height};
}

TEST(WindowBuilder, AppliesItsAttributes) {
    int code = run_app(context("wvl.test.builder", {}, site()), nullptr, [&](wvl::App app) {
        auto built = WindowBuilder(app, "main", WindowUrl::local("index.html"))
                         .title("Tïtle \"one\"")
                         .inner_size(640, 480)
                         .min_inner_size(400, 300)
                         .maximized(true)
                         .drag_drop_handler(false)
                         .build();
        ASSERT_TRUE(built.ok()) << built.error().text;
        wvl::Window w = *built;
        GtkWindow* gw = toplevel(w);
        EXPECT_STREQ(gtk_window_get_title(gw), "Tïtle \"one\"");
        GdkPixbuf* icon = gtk_window_get_icon(gw);  // the context's default
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(icon), 2);

        struct Bad {
            const char* label;
            WindowUrl url;
            const char* error;
        };
        const Bad bad[] = {
            {"main", WindowUrl::local("/index.html"), "a window with the label `main` already exists"},
            {"two words", WindowUrl::local("/index.html"), "invalid window label `two words`"},
            {"", WindowUrl::local("/index.html"), "invalid window label ``"},
            {"ext", WindowUrl::external("no address"), "invalid url `no address`"},
        };
        for (const Bad& b : bad) {
            auto r = WindowBuilder(app, b.label, b.url).build();
            ASSERT_FALSE(r.ok()) << b.label;
            EXPECT_EQ(r.error().text.rfind(b.error, 0), 0u) << r.error().text;
        }
        EXPECT_EQ(app.windows().size(), 1u);

        if (window_manager_maximizes()) {
            EXPECT_TRUE(spin_until([&] { return gtk_window_is_maximized(gw); }, 10));
            ASSERT_TRUE(w.unmaximize().ok());
            EXPECT_TRUE(spin_until([&] { return !gtk_window_is_maximized(gw) && size_of(gw) == std::pair(640, 480); }, 10))
                << size_of(gw).first << " x " << size_of(gw).second;
        } else {
            std::fprintf(stderr, "no window manager: maximizing not checked\n");
        }
        // Two separate lower limits, no upper one.
        ASSERT_TRUE(w.set_inner_size(100, 1000).ok());
        EXPECT_TRUE(spin_until([&] { return size_of(gw) == std::pair(400, 1000); }, 10))
            << size_of(gw).first << " x " << size_of(gw).second;
    });
    EXPECT_EQ(code, 0);
}

// Every request from a worker thread, while the main thread runs the loop.
TEST(Window, RequestsFromAnotherThread) {
    std::thread worker;
    std::atomic<int> destroyed_events{0};
    wvl::AppBuilder builder;
    builder.setup([&](wvl::App app) -> wvl::Result<void> {
        worker = std::thread([app, &destroyed_events] {
            auto one = WindowBuilder(app, "one", WindowUrl::local("/index.html")).inner_size(300, 200).build();
            auto two = WindowBuilder(app, "two", WindowUrl::local("/index.html")).build();
            ASSERT_TRUE(one.ok() && two.ok());
            EXPECT_EQ(one->url().value_or(""), "wvl://localhost/index.html");

            bool on_main = false;
            ASSERT_TRUE(one->with_webview([&](WebKitWebView*) { on_main = wvl::is_main_thread(); }).ok());
            EXPECT_TRUE(on_main);

            auto visible = [&] {
                bool v = false;
                (void)one->with_webview([&](WebKitWebView* view) { v = gtk_widget_get_visible(gtk_widget_get_toplevel(GTK_WIDGET(view))); });
                return v;
            };
            ASSERT_TRUE(one->hide().ok());
            EXPECT_FALSE(visible());
            ASSERT_TRUE(one->show().ok());
            EXPECT_TRUE(visible());
            using Request = wvl::Result<void> (wvl::Window::*)() const;
            for (Request r : {&wvl::Window::set_focus, &wvl::Window::center, &wvl::Window::maximize, &wvl::Window::unmaximize})
                EXPECT_TRUE(((*one).*r)().ok());
            EXPECT_TRUE(one->set_fullscreen(true).ok());
            EXPECT_TRUE(one->set_fullscreen(false).ok());
            EXPECT_TRUE(one->set_decorations(false).ok());
            EXPECT_TRUE(one->set_inner_size(320, 240).ok());
            EXPECT_FALSE(one->set_inner_size(-1, 240).ok());
            EXPECT_TRUE(one->clear_browsing_data().ok());

            ASSERT_TRUE(one->navigate(wvl::local_url("/second.html")).ok());
            EXPECT_EQ(one->url().value_or(""), "wvl://localhost/second.html");
            EXPECT_FALSE(one->navigate("not an address").ok());

            one->on_event([](wvl::WindowEvent) {});
            one->on_event([&destroyed_events](wvl::WindowEvent e) {
                EXPECT_TRUE(wvl::is_main_thread());
                if (e == wvl::WindowEvent::Destroyed) destroyed_events++;
            });
            ASSERT_TRUE(one->close().ok());
            EXPECT_EQ(destroyed_events.load(), 1);
            EXPECT_EQ(one->show().error().text, "window not found");
            EXPECT_FALSE(app.get_window("one"));
            EXPECT_TRUE(app.get_window("two"));
            app.exit(7);
        });
        return {};
    });
    auto app = builder.build(context("wvl.test.requests", {}, site()));
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(app->run(), 7);
    worker.join();

    // The loop is gone: requests answer at once instead of waiting.
    std::thread([&] {
        auto late = WindowBuilder(*app, "late", WindowUrl::local("/index.html")).build();
        EXPECT_EQ(late.ok() ? "" : late.error().text, "the event loop is not running");
    }).join();
}

TEST(App, LastWindowClosingEndsTheLoopWithZero) {
    std::thread closer;
    wvl::AppBuilder builder;
    builder.setup([&](wvl::App app) -> wvl::Result<void> {
        auto w = WindowBuilder(app, "only", WindowUrl::local("/index.html")).build();
        if (!w) return base::err(w.error().text);
        closer = std::thread([w = *w] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(w.close().ok());
        });
        return {};
    });
    auto app = builder.build(context("wvl.test.last", {}, site()));
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(app->run(), 0);
    closer.join();
}

TEST(App, FailedSetupStopsWithItsText) {
    wvl::AppBuilder builder;
    builder.setup([](wvl::App) -> wvl::Result<void> { return base::err(std::string("no window today")); });
    auto app = builder.build(context("wvl.test.setup", {}, site()));
    ASSERT_TRUE(app.ok());
    testing::internal::CaptureStderr();
    int code = app->run();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(code, 0);
    EXPECT_NE(err.find("Failed to setup app: no window today\n"), std::string::npos) << err;
}

}  // namespace
