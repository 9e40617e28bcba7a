// Clearing a window's website data without ever running the loop inside a
// caller: on the main thread the waiting form refuses at once, the form with
// a continuation returns first and continues from the loop; from another
// thread the waiting form waits.
#include <atomic>
#include <thread>

#include "ui_fixture.hpp"

namespace {

using namespace wvltest;

wvl::Assets site() { return assets({{"/index.html", "<!doctype html><title>one</title><p>one"}}); }

// An idle callback that notes whether it ran while `inside` was set.
struct Witness {
    bool* inside;
    bool ran = false;
    bool ran_inside = false;
};

gboolean note_run(gpointer data) {
    auto* w = static_cast<Witness*>(data);
    w->ran = true;
    w->ran_inside = *w->inside;
    return G_SOURCE_REMOVE;
}

TEST(ClearBrowsingData, NeverRunsTheLoopInsideACaller) {
    int code = run_app(context("wvl.test.clear", {}, site()), nullptr, [&](wvl::App app) {
        wvl::Window w = open(app, "main", "/index.html");
        ASSERT_EQ(eval(w, "localStorage.setItem('k', 'v'); localStorage.getItem('k')"), nlohmann::json("v"));

        // The waiting form on the main thread: refused, and nothing else ran meanwhile.
        bool inside = false;
        Witness before{&inside};
        g_idle_add(note_run, &before);
        inside = true;
        auto refused = w.clear_browsing_data();
        inside = false;
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().text, "cannot wait for the event loop on the main thread");
        EXPECT_FALSE(before.ran_inside) << "an idle callback ran inside the call";
        EXPECT_TRUE(spin_until([&] { return before.ran; }, 10));

        // The form with a continuation: it returns first, then continues from the loop.
        std::optional<wvl::Result<void>> outcome;
        bool then_inside = false;
        inside = true;
        w.clear_browsing_data_then([&](wvl::Result<void> r) {
            then_inside = inside;
            outcome.emplace(std::move(r));
        });
        inside = false;
        EXPECT_FALSE(outcome.has_value()) << "continued inside the call";
        ASSERT_TRUE(spin_until([&] { return outcome.has_value(); }, 30));
        EXPECT_FALSE(then_inside);
        EXPECT_TRUE(outcome->ok()) << outcome->error().text;
        ASSERT_TRUE(w.navigate(wvl::local_url("/index.html")).ok());
        spin_for(0.5);
        EXPECT_EQ(wait_value(w, "String(localStorage.getItem('k'))"), nlohmann::json("null")) << "the data is gone";

        // From another thread the waiting form waits, and the loop keeps running.
        ASSERT_EQ(eval(w, "localStorage.setItem('k', 'w'); localStorage.getItem('k')"), nlohmann::json("w"));
        std::atomic<bool> done{false};
        std::optional<wvl::Result<void>> waited;
        std::thread worker([&] {
            waited.emplace(w.clear_browsing_data());
            done = true;
        });
        EXPECT_TRUE(spin_until([&] { return done.load(); }, 30));
        worker.join();
        ASSERT_TRUE(waited.has_value());
        EXPECT_TRUE(waited->ok()) << waited->error().text;

        // A window that is gone: the continuation still comes from the loop, with the failure.
        ASSERT_TRUE(w.close().ok());
        std::optional<wvl::Result<void>> gone;
        w.clear_browsing_data_then([&](wvl::Result<void> r) { gone.emplace(std::move(r)); });
        EXPECT_FALSE(gone.has_value());
        ASSERT_TRUE(spin_until([&] { return gone.has_value(); }, 10));
        ASSERT_FALSE(gone->ok());
        EXPECT_EQ(gone->error().text, "window not found");
        app.exit(0);
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
