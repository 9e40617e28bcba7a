// Helpers for the layer's display tests: a context with compressed pages and
// an access table, a private data folder, and ways to wait on the main loop
// and to read values out of a page.
#pragma once

#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "wvl/app.hpp"

namespace wvltest {

// Assets keep their bytes in place: the compressed files live as long as the process.
inline wvl::Assets assets(const std::vector<std::pair<std::string, std::string>>& files) {
    static std::deque<std::string> paths;
    static std::deque<std::vector<std::uint8_t>> bodies;
    std::vector<wvl::Assets::Entry> entries;
    for (const auto& [path, text] : files) {
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
        std::size_t size = out.size();
        bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
        EXPECT_TRUE(ok) << path;
        out.resize(size);
        paths.push_back(path);
        bodies.push_back(std::move(out));
        entries.push_back({paths.back(), bodies.back()});
    }
    return wvl::Assets(std::move(entries));
}

inline wvl::Glob glob(std::string_view p) { return std::move(wvl::Glob::compile(p).value()); }

// Every key allowed from local pages and from https pages of *.allowed.test,
// for windows matching `windows`.
inline wvl::AccessTable access(const std::vector<std::string>& keys, const std::vector<std::string>& windows = {"*"}) {
    wvl::AccessTable table;
    table.has_app_manifest = true;
    for (const auto& key : keys) {
        std::vector<wvl::AccessEntry> entries(2);
        entries[0].origin.local = true;
        entries[1].origin.remote = std::move(wvl::UrlPattern::compile("https://*.allowed.test").value());
        for (auto& e : entries)
            for (const auto& w : windows) e.window_labels.push_back(glob(w));
        table.allowed.emplace(key, std::move(entries));
    }
    return table;
}

// A 2 x 2 icon, for windows built without one.
inline wvl::Icon small_icon() {
    static const std::uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};
    return wvl::Icon{rgba, 2, 2};
}

inline wvl::Context context(std::string identifier, wvl::AccessTable table = {}, wvl::Assets files = {}) {
    // A data folder of its own for every run, removed at the end.
    struct DataDir {
        std::string path;
        DataDir() {
            g_autoptr(GError) error = nullptr;
            g_autofree char* dir = g_dir_make_tmp("wvl-test-XXXXXX", &error);
            path = dir ? dir : "/tmp";
        }
        ~DataDir() {
            std::error_code ignored;
            if (path != "/tmp") std::filesystem::remove_all(path, ignored);
        }
    };
    static const DataDir data_dir;
    const std::string& data = data_dir.path;
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    // What the program sets too: plain software drawing under a virtual display.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    wvl::Context c;
    c.config.product_name = "Wvl-test";
    c.config.version = "3.1.4";
    c.config.identifier = std::move(identifier);
    c.config.global_page_api = true;
    c.package_info.name = "Wvl-test";
    c.default_window_icon = small_icon();
    c.assets = std::move(files);
    c.access = std::move(table);
    return c;
}

// Iterates the main loop until `done` holds or the time is up.
inline bool spin_until(const std::function<bool()>& done, double seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

inline void spin_for(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    spin_until([&] { return std::chrono::steady_clock::now() > end; }, seconds + 1);
}

inline WebKitWebView* webview_of(const wvl::Window& w) {
    WebKitWebView* out = nullptr;
    (void)w.with_webview([&](WebKitWebView* v) { out = v; });
    return out;
}

// Evaluates `script` in the top frame (main thread) and gives its JSON
// value; none on a script error or when it gives undefined.
inline std::optional<nlohmann::json> eval(const wvl::Window& w, const std::string& script, double seconds = 30) {
    struct Out {
        bool done = false;
        std::optional<nlohmann::json> value;
    } out;
    webkit_web_view_evaluate_javascript(
        webview_of(w), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            auto* o = static_cast<Out*>(data);
            o->done = true;
            g_autoptr(JSCValue) v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
            if (!v || jsc_value_is_undefined(v)) return;
            g_autofree char* json = jsc_value_to_json(v, 0);
            if (json) o->value = nlohmann::json::parse(json, nullptr, false);
        },
        &out);
    spin_until([&] { return out.done; }, seconds);
    if (!out.done) ADD_FAILURE() << "script did not finish: " << script;
    return out.value;
}

// Waits until `expr` gives a value other than undefined and gives it.
inline std::optional<nlohmann::json> wait_value(const wvl::Window& w, const std::string& expr, double seconds = 30) {
    std::optional<nlohmann::json> v;
    spin_until([&] { return (v = eval(w, expr)).has_value(); }, seconds);
    return v;
}

// The page's answer to one command: {"ok": value} or {"err": text}.
inline std::optional<nlohmann::json> invoke(const wvl::Window& w, const std::string& key, const std::string& args_js) {
    static int n = 0;
    std::string slot = "window.__answer" + std::to_string(++n);
    eval(w, "__WVL__.core.invoke(" + nlohmann::json(key).dump() + "," + args_js + ").then(v => " + slot +
                " = {ok: v === undefined ? null : v}, e => " + slot + " = {err: e}); 0");
    return wait_value(w, slot);
}

}  // namespace wvltest

namespace wvltest {

// Builds the app and runs the loop with `body` as its setup step; the loop
// ends when the body is done. Gives the loop's exit code.
inline int run_app(wvl::Context c, wvl::CommandHandler handler, std::function<void(wvl::App)> body) {
    wvl::AppBuilder builder;
    if (handler) builder.invoke_handler(std::move(handler));
    builder.setup([body = std::move(body)](wvl::App app) -> wvl::Result<void> {
        body(app);
        app.exit(0);
        return {};
    });
    auto app = builder.build(std::move(c));
    if (!app) {
        ADD_FAILURE() << app.error().text;
        return -1;
    }
    return app->run();
}

// A window on a local page, loaded and ready.
inline wvl::Window open(wvl::App app, const std::string& label, const std::string& path,
                        std::vector<std::string> scripts = {}) {
    wvl::WindowBuilder b(app, label, wvl::WindowUrl::local(path));
    b.inner_size(400, 300);
    for (auto& s : scripts) b.initialization_script(std::move(s));
    auto w = b.build();
    if (!w) {
        ADD_FAILURE() << "window " << label << ": " << w.error().text;
        std::abort();
    }
    // The first document is the empty one the view starts with: wait for ours.
    std::string url = nlohmann::json(wvl::local_url(path)).dump();
    wait_value(*w, "location.href === " + url + " && document.readyState === 'complete' ? true : undefined");
    return *w;
}

}  // namespace wvltest
