// Installer upload: page to file through the command bridge of the layer
// program (bench_ipc_layer, the program's real update commands), against the
// same messages posted to the bare program (bench_ipc_bare), whose handler
// answers null without reading them; then the decoder alone, and the memory
// of both programs after a 100 MB upload. Needs a display:
//
//   tools/sandbox --display -- BUILD/bench/bench_upload [--rounds N] [--settle-ms N]
//                                                        [--layer PATH] [--bare PATH]
//
// Each transfer runs inside the page and awaits every answer before the next
// piece, as an updater does; the two programs are alternated transfer by
// transfer, the one going first changing every round. Goals: the bridge at
// 0.80 or more of the bare rate, the decoder at 1 GB/s or more, and after the
// 100 MB upload the pages private to the UI and web processes grown no more
// than the bare program's plus 1 MB.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/gobj.hpp"
#include "common/base64_decode.hpp"

#include "bench_stats.hpp"
#include "child_program.hpp"
#include "options.hpp"
#include "process_memory.hpp"

using bench::Child;
using quennet::base64_decoded_capacity;
using quennet::decode_base64_into;
using bench::CpuProbe;
using bench::mb;
using bench::Memory;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kPieceBytes = 1 << 20;  // decoded bytes per piece
constexpr int kPieces = 64;           // the 64 MiB installer
constexpr int kMemoryPieces = 100;    // the 100 MB upload of the memory check

struct Options {
    int rounds = 7;         // timed transfers of each program
    int settle_ms = 5000;   // idle time before a memory sample
    std::string layer;      // bench_ipc_layer
    std::string bare;       // bench_ipc_bare
};

// Once per page: the base64 piece (the same bytes in both), and a count of
// the layer's progress events.
const char* kSetupBody =
    "const raw = new Uint8Array(PIECE_BYTES);"
    " for (let i = 0; i < raw.length; i++) raw[i] = (i * 2654435761) >>> 24;"
    " let bin = '';"
    " for (let i = 0; i < raw.length; i += 0x8000) bin += String.fromCharCode.apply(null, raw.subarray(i, i + 0x8000));"
    " window.benchPiece = btoa(bin);"
    " window.benchEvents = 0;"
    " if (window.__WVL__) await window.__WVL__.event.listen('pelko://update-progress', () => { window.benchEvents++; });"
    " return window.benchPiece.length;";

// One transfer of `pieces` pieces; gives its time in ms.
std::string transfer_body(int pieces) {
    return "const n = " + std::to_string(pieces) + ", invoke = window.benchInvoke, piece = window.benchPiece;"
           " await invoke('pelko_update_begin', { filename: 'bench-upload.AppImage', total: n * " +
           std::to_string(kPieceBytes) +
           " });"
           " const t0 = performance.now();"
           " for (let i = 0; i < n; i++) await invoke('pelko_update_chunk', { data: piece });"
           " return performance.now() - t0;";
}

std::string with_piece_size(std::string s) {
    const std::string key = "PIECE_BYTES";
    for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), std::to_string(kPieceBytes));
    return s;
}

void bench_decoder() {
    std::string bytes(64 << 20, '\0');
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t v = rng();
        std::memcpy(&bytes[i], &v, 8);
    }
    base::GStr text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    std::size_t len = std::strlen(text.get());
    std::vector<unsigned char> out(base64_decoded_capacity(len));
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto n = decode_base64_into(std::string_view(text.get(), len), out.data());
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!n || *n != bytes.size()) std::printf("decoder: wrong result\n");
        best = std::min(best, s);
    }
    double rate = double(bytes.size()) / best / 1e9;
    std::printf("decoder alone: %.2f GB/s of decoded bytes (goal >= 1.00) %s\n", rate, rate >= 1.0 ? "met" : "NOT MET");
}

int measure(const Options& o, const fs::path& dir) {
    Child layer("layer", {o.layer}, dir);
    Child bare("bare", {o.bare}, dir);
    for (Child* c : {&layer, &bare})
        if (c->expect() != "ready") c->die("did not report its page loaded");
    for (Child* c : {&layer, &bare}) c->run(with_piece_size(kSetupBody));
    // Both paths warm; the layer's answer to a piece is the count of bytes
    // received so far, the bare program's null.
    for (Child* c : {&layer, &bare}) c->run(transfer_body(4));
    auto received = layer.run("return await window.benchInvoke('pelko_update_chunk', { data: window.benchPiece });");
    if (received != 5 * kPieceBytes) layer.die("pelko_update_chunk answered " + received.dump());

    std::vector<double> layer_ms, bare_ms;
    CpuProbe layer_cpu = CpuProbe::of(layer.pid()), bare_cpu = CpuProbe::of(bare.pid());
    for (int round = 0; round < o.rounds; ++round) {
        Child* order[2] = {&layer, &bare};
        if (round % 2) std::swap(order[0], order[1]);
        for (Child* c : order) {
            CpuProbe& probe = c == &layer ? layer_cpu : bare_cpu;
            double ms = probe.measure(kPieces, [&] { return c->run(transfer_body(kPieces)).get<double>(); });
            (c == &layer ? layer_ms : bare_ms).push_back(ms);
        }
    }

    // Memory: five readings after --settle-ms of idle, the one with the median PSS.
    auto sample = [&](Child& c) {
        std::vector<Memory> readings;
        for (int i = 0; i < 5; ++i) {
            if (i) std::this_thread::sleep_for(500ms);
            readings.push_back(bench::memory_of(c.pid()));
        }
        return bench::median_memory(std::move(readings));
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms));
    Memory layer_before = sample(layer), bare_before = sample(bare);
    for (Child* c : {&layer, &bare}) c->run(transfer_body(kMemoryPieces));
    std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms));
    Memory layer_after = sample(layer), bare_after = sample(bare);
    int events = layer.run("return window.benchEvents;").get<int>();

    double total_mb = double(kPieces) * kPieceBytes / 1e6;
    double rate_l = total_mb / (bench::median(layer_ms) / 1000), rate_b = total_mb / (bench::median(bare_ms) / 1000);
    std::printf("upload of %d x %d decoded bytes (median of %d transfers each):\n", kPieces, kPieceBytes, o.rounds);
    std::printf("  layer to file:  %8.1f MB/s (slowest transfer %.1f)\n", rate_l,
                total_mb / (*std::max_element(layer_ms.begin(), layer_ms.end()) / 1000));
    std::printf("  bare message:   %8.1f MB/s (slowest transfer %.1f)\n", rate_b,
                total_mb / (*std::max_element(bare_ms.begin(), bare_ms.end()) / 1000));
    std::printf("  ratio:          %8.2f (goal >= 0.80) %s\n", rate_l / rate_b, rate_l / rate_b >= 0.80 ? "met" : "NOT MET");
    auto l = layer_cpu.per_unit_us(), b = bare_cpu.per_unit_us();
    std::printf("  CPU per piece (user + system, ms; UI process / web process): layer %.2f / %.2f   bare %.2f / %.2f\n",
                l.first / 1000, l.second / 1000, b.first / 1000, b.second / 1000);

    std::printf("memory after a %d MB upload (MB; median of five readings after %d ms idle):\n", kMemoryPieces,
                o.settle_ms);
    for (auto [name, before, after] : {std::tuple{"layer", &layer_before, &layer_after},
                                       std::tuple{"bare", &bare_before, &bare_after}})
        std::printf("  %-5s private UI %+.1f (%.1f -> %.1f), web %+.1f (%.1f -> %.1f); PSS of all processes %+.1f"
                    " (%.1f -> %.1f)\n",
                    name, mb(after->priv[bench::kUi] - before->priv[bench::kUi]), mb(before->priv[bench::kUi]),
                    mb(after->priv[bench::kUi]), mb(after->priv[bench::kWeb] - before->priv[bench::kWeb]),
                    mb(before->priv[bench::kWeb]), mb(after->priv[bench::kWeb]),
                    mb(after->pss_total() - before->pss_total()), mb(before->pss_total()), mb(after->pss_total()));
    long extra = (layer_after.priv_ui_web() - layer_before.priv_ui_web()) -
                 (bare_after.priv_ui_web() - bare_before.priv_ui_web());
    long pss_extra = (layer_after.pss_total() - layer_before.pss_total()) -
                     (bare_after.pss_total() - bare_before.pss_total());
    std::printf("  layer - bare, private UI + web: %+.1f MB (goal <= +1.0) %s; PSS %+.1f MB\n", mb(extra),
                extra <= 1024 ? "met" : "NOT MET", mb(pss_extra));
    std::printf("progress events received by the layer page: %d\n", events);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    o.layer = bench::next_to_self("bench_ipc_layer");
    o.bare = bench::next_to_self("bench_ipc_bare");
    bench::read_options(argc, argv,
                        {{"--rounds", &o.rounds}, {"--settle-ms", &o.settle_ms}, {"--layer", &o.layer},
                         {"--bare", &o.bare}},
                        "usage: bench_upload [--rounds N] [--settle-ms N] [--layer PATH] [--bare PATH]\n");
    bench_decoder();
    fs::path dir = bench::make_run_folder("bench-upload");
    int code = measure(o, dir);
    bench::remove_run_folder(dir);
    return code;
}
