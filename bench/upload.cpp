// Installer upload: page to file through the command bridge, against the same
// pieces sent through a bare WebKit script message whose handler only
// discards them; then the decoder alone, and the program's memory after a
// 100 MB upload. Needs a display:
//
//   tools/sandbox --display -- BUILD/bench/bench_upload
//
// Goals: the bridge at 80% or more of the bare rate, the decoder at 1 GB/s or
// more, PSS within 2 MB of its start after the 100 MB upload.
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/gobj.hpp"
#include "main/app_context.hpp"
#include "common/base64_decode.hpp"
#include "main/dispatcher.hpp"
#include "commands/update_slot.hpp"
#include "commands/updater.hpp"
#include "wvl/app.hpp"

using quennet::UpdateSlot;
using quennet::base64_decoded_capacity;
using quennet::decode_base64_into;
using quennet::dispatch_page_command;
using quennet::update_directory;

namespace {

constexpr int kPieceBytes = 1 << 20;  // decoded bytes per piece
constexpr int kPieces = 64;           // the 64 MiB installer
constexpr int kMemoryPieces = 100;    // the 100 MB upload of the memory check
constexpr int kRounds = 7;            // timed rounds of each transfer

long pss_kib() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 20, '\n');
    }
    return -1;
}

// Runs in the page: each transfer awaits every answer before the next piece,
// as an updater does.
const char* kPageScript = R"JS(
const pieceBytes = PIECE_BYTES, pieces = PIECES, memoryPieces = MEMORY_PIECES;
const raw = new Uint8Array(pieceBytes);
for (let i = 0; i < raw.length; i++) raw[i] = (i * 2654435761) >>> 24;
let bin = '';
for (let i = 0; i < raw.length; i += 0x8000) bin += String.fromCharCode.apply(null, raw.subarray(i, i + 0x8000));
const piece = btoa(bin);
const invoke = window.__WVL__.core.invoke;
const bare = window.webkit.messageHandlers.bench_bare;
const pss = window.webkit.messageHandlers.bench_pss;
let events = 0;
await window.__WVL__.event.listen('pelko://update-progress', () => { events++; });

async function bridge(n) {
  await invoke('pelko_update_begin', { filename: 'bench-upload.AppImage', total: n * pieceBytes });
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await invoke('pelko_update_chunk', { data: piece });
  return performance.now() - t0;
}
async function plain(n) {
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await bare.postMessage(piece);
  return performance.now() - t0;
}
// Warm both paths first.
await bridge(4);
await plain(4);
// Rounds of both, the one that goes first changing every round, so that a
// slow spell of the machine weighs on both alike.
const out = { bridge_ms: [], bare_ms: [] };
for (let round = 0; round < ROUNDS; round++) {
  if (round % 2 === 0) {
    out.bridge_ms.push(await bridge(pieces));
    out.bare_ms.push(await plain(pieces));
  } else {
    out.bare_ms.push(await plain(pieces));
    out.bridge_ms.push(await bridge(pieces));
  }
}
await bridge(4);
await new Promise((r) => setTimeout(r, 300));
out.pss_before = await pss.postMessage(0);
out.memory_ms = await bridge(memoryPieces);
await new Promise((r) => setTimeout(r, 1000));
out.pss_after = await pss.postMessage(0);
out.events = events;
return JSON.stringify(out);
)JS";

std::string page_script() {
    std::string s = kPageScript;
    auto put = [&](const std::string& key, int value) {
        for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), std::to_string(value));
    };
    put("MEMORY_PIECES", kMemoryPieces);
    put("ROUNDS", kRounds);
    put("PIECE_BYTES", kPieceBytes);
    put("PIECES", kPieces);
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const nlohmann::json& r) {
    double mb = static_cast<double>(kPieces) * kPieceBytes / 1e6;
    double bridge = mb / (median(r["bridge_ms"].get<std::vector<double>>()) / 1000);
    double bare = mb / (median(r["bare_ms"].get<std::vector<double>>()) / 1000);
    std::printf("upload of %d x %d decoded bytes (median of %d)\n", kPieces, kPieceBytes, kRounds);
    std::printf("  bridge to file: %8.1f MB/s\n", bridge);
    std::printf("  bare message:   %8.1f MB/s\n", bare);
    std::printf("  ratio:          %8.2f (goal >= 0.80)\n", bridge / bare);
    long before = static_cast<long>(r["pss_before"].get<double>());
    long after = static_cast<long>(r["pss_after"].get<double>());
    std::printf("memory after a %d MB upload: PSS %ld KiB -> %ld KiB (%+ld KiB, goal within 2048)\n", kMemoryPieces,
                before, after, after - before);
    std::printf("progress events received: %d\n", r["events"].get<int>());
}

void bench_decoder() {
    std::string bytes(64 << 20, '\0');
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t v = rng();
        std::memcpy(&bytes[i], &v, 8);
    }
    gsize len = 0;
    base::GStr text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    len = std::strlen(text.get());
    std::vector<unsigned char> out(base64_decoded_capacity(len));
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto n = decode_base64_into(std::string_view(text.get(), len), out.data());
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!n || *n != bytes.size()) std::printf("decoder: wrong result\n");
        best = std::min(best, s);
    }
    std::printf("decoder alone: %.2f GB/s of decoded bytes (goal >= 1.00)\n", double(bytes.size()) / best / 1e9);
}

}  // namespace

int main() {
    bench_decoder();

    auto context = quennet::build_app_context(quennet::local_assets());
    if (!context) {
        std::fprintf(stderr, "context: %s\n", context.error().c_str());
        return 1;
    }
    wvl::AppBuilder builder;
    builder.invoke_handler(dispatch_page_command);
    builder.setup([](wvl::App app) -> wvl::Result<void> {
        app.manage(std::make_shared<UpdateSlot>());
        auto window = wvl::WindowBuilder(app, "main", wvl::WindowUrl::local("/index.html")).build();
        if (!window) return base::err(window.error().display());
        (void)window->with_webview([app](WebKitWebView* view) {
            WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
            webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench_bare", nullptr);
            g_signal_connect(ucm, "script-message-with-reply-received::bench_bare",
                             G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply,
                                            gpointer) -> gboolean {
                                 base::GRef<JSCValue> none = base::GRef<JSCValue>::adopt(
                                     jsc_value_new_null(jsc_value_get_context(msg)));
                                 webkit_script_message_reply_return_value(reply, none.get());
                                 return TRUE;
                             }),
                             nullptr);
            webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench_pss", nullptr);
            g_signal_connect(ucm, "script-message-with-reply-received::bench_pss",
                             G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply,
                                            gpointer) -> gboolean {
                                 base::GRef<JSCValue> v = base::GRef<JSCValue>::adopt(jsc_value_new_number(
                                     jsc_value_get_context(msg), static_cast<double>(pss_kib())));
                                 webkit_script_message_reply_return_value(reply, v.get());
                                 return TRUE;
                             }),
                             nullptr);
            auto* held = new wvl::App(app);
            g_signal_connect_data(
                view, "load-changed",
                G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                    if (event != WEBKIT_LOAD_FINISHED) return;
                    static bool started = false;
                    if (started) return;
                    started = true;
                    std::string body = page_script();
                    webkit_web_view_call_async_javascript_function(
                        v, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                        +[](GObject* source, GAsyncResult* result, gpointer held_app) {
                            auto* running = static_cast<wvl::App*>(held_app);
                            GError* raw = nullptr;
                            base::GRef<JSCValue> value = base::GRef<JSCValue>::adopt(
                                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                      &raw));
                            base::GErr error(raw);
                            if (error) {
                                std::fprintf(stderr, "page: %s\n", error->message);
                                running->exit(1);
                                return;
                            }
                            report(nlohmann::json::parse(base::take_string(jsc_value_to_string(value.get()))));
                            std::error_code ec;
                            std::filesystem::remove(update_directory() / "bench-upload.AppImage", ec);
                            running->exit(0);
                        },
                        data);
                }),
                held, +[](gpointer data, GClosure*) { delete static_cast<wvl::App*>(data); },
                GConnectFlags(0));
        });
        return {};
    });
    auto app = builder.build(std::move(*context));
    if (!app) {
        std::fprintf(stderr, "app: %s\n", app.error().display().c_str());
        return 1;
    }
    return app->run();
}
