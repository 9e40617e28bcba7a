// The layer program of the command-bridge and upload benchmarks, driven over
// the page-driver protocol (page_driver.hpp) by bench_ipc_roundtrip and
// bench_upload.
//
// Built with wvl's public API and the program's real generated context
// (build_app_context), whose access table gets one extra key, "bench_ping",
// with the same entries as the program's own "pelko_app_ready". The page is
// local content (wvl://localhost/index.html, the same document as
// bench_ipc_bare's) in a window labelled "main", with the layer's own page API.
// The handler resolves bench_ping with null at once and hands every other
// name to the program's dispatcher, so the update commands are the real ones.
//
// The page gets two globals from a document-start script, the same as in
// bench_ipc_bare: benchInvoke(cmd, args), which is the layer's
// window.__WVL__.core.invoke, and benchCall(), one bench_ping.
#include <brotli/encode.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobj.hpp"
#include "commands/update_slot.hpp"
#include "main/app_context.hpp"
#include "main/dispatcher.hpp"
#include "wvl/app.hpp"

#include "page_driver.hpp"

namespace {

constexpr std::string_view kCommand = "bench_ping";
// The program command whose access entries the bench command copies.
constexpr std::string_view kTwinCommand = "pelko_app_ready";

constexpr const char* kInitScript = R"JS((() => {
  'use strict';
  const invoke = window.__WVL__.core.invoke;
  window.benchInvoke = invoke;
  window.benchCall = () => invoke('bench_ping', {});
})();)JS";

std::optional<wvl::App> g_app;
bench::PageDriver g_driver{nullptr, [] { g_app->exit(0); }};

base::Result<std::vector<std::uint8_t>, std::string> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                               reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()))
        return base::err(std::string("brotli compression failed"));
    out.resize(size);
    return out;
}

}  // namespace

int main() {
    static std::vector<std::uint8_t> page;  // the asset refers to these bytes in place
    auto compressed = compress(bench::kBenchPage);
    if (!compressed) {
        std::fprintf(stderr, "bench: %s\n", compressed.error().c_str());
        return 1;
    }
    page = std::move(*compressed);
    auto context = quennet::build_app_context(wvl::Assets({{"/index.html", {page.data(), page.size()}}}));
    if (!context) {
        std::fprintf(stderr, "bench: %s\n", context.error().c_str());
        return 1;
    }
    auto twin = context->access.allowed.find(kTwinCommand);
    if (twin == context->access.allowed.end()) {
        std::fprintf(stderr, "bench: the access table has no key %s\n", std::string(kTwinCommand).c_str());
        return 1;
    }
    context->access.allowed.emplace(std::string(kCommand), twin->second);

    wvl::AppBuilder builder;
    builder.invoke_handler([](wvl::CommandCall& call) {
        if (call.name() != kCommand) return quennet::dispatch_page_command(call);
        call.resolve(nullptr);
        return true;
    });
    builder.setup([](wvl::App app) -> wvl::Result<void> {
        g_app = app;
        app.manage(std::make_shared<quennet::UpdateSlot>());
        auto window = wvl::WindowBuilder(app, "main", wvl::WindowUrl::local("/index.html"))
                          .title("bench")
                          .inner_size(800, 600)
                          .initialization_script(kInitScript)
                          .build();
        if (!window) return base::err(window.error().text);
        auto hooked = window->with_webview([](WebKitWebView* view) {
            g_driver.view = view;
            g_signal_connect(view, "load-changed", G_CALLBACK(bench::on_driver_load_changed), &g_driver);
        });
        if (!hooked) return base::err(hooked.error().text);
        return {};
    });
    auto app = builder.build(std::move(*context));
    if (!app) {
        std::fprintf(stderr, "bench: %s\n", app.error().text.c_str());
        return 1;
    }
    int code = app->run();
    g_app.reset();
    return code;
}
