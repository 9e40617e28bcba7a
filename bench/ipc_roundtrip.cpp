// Command-bridge benchmark: the round trip of a trivial allowed command from
// page JavaScript through the wvl layer (bench_ipc_layer), against the bare
// WebKit script-message-with-reply round trip whose handler answers null
// without reading the message (bench_ipc_bare), in one run.
//
//   bench_ipc_roundtrip [--batches N] [--batch N] [--warmup N] [--pipe-rounds N]
//                       [--pipe-calls N] [--inflight N] [--settle-ms N]
//                       [--layer PATH] [--bare PATH]
//
// It starts both programs side by side, waits until both pages have loaded,
// and then alternates the two, one batch at a time, the one going first
// changing every batch. Each measurement runs inside the page: the driver
// sends an async function body over the child's stdin, the child runs it in
// its page (webkit_web_view_call_async_javascript_function) and prints the
// JSON result on stdout. Timings are taken in the page with performance.now(),
// which WebKit rounds to whole milliseconds; so a call is timed as its batch
// of sequential calls divided by the batch size, and the median and 99th
// percentile are over those per-batch means.
//
// Memory: the PSS (/proc/PID/smaps_rollup) of each child and all its
// descendants (the web and network processes), and the pages private to
// each (Private_Clean + Private_Dirty): after both pages have loaded, after
// the warm-up, after 10,000 calls, after all sequential calls and after all
// pipelined calls; each sample is the median of five readings taken once both
// children have been idle for --settle-ms. CPU time: user + system of the UI
// and web processes over the timed runs, per call.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_stats.hpp"
#include "child_program.hpp"
#include "options.hpp"
#include "process_memory.hpp"

using bench::Child;
using bench::CpuProbe;
using bench::mb;
using bench::Memory;
using bench::percentile;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Options {
    int batches = 100;       // timed sequential batches per contender
    int batch = 1000;        // calls per batch
    int warmup = 2000;       // untimed sequential calls per contender, plus one pipelined round
    int pipe_rounds = 20;    // timed pipelined rounds per contender
    int pipe_calls = 10000;  // calls per pipelined round
    int inflight = 1000;     // calls in flight at once (one Promise.all)
    int settle_ms = 15000;   // idle time before a memory sample
    std::string layer;       // bench_ipc_layer
    std::string bare;        // bench_ipc_bare
};

std::string sequential_body(int calls) {
    return "const n = " + std::to_string(calls) +
           "; const t0 = performance.now();"
           " for (let i = 0; i < n; i++) await window.benchCall();"
           " return performance.now() - t0;";
}

std::string pipelined_body(int calls, int inflight) {
    return "const n = " + std::to_string(calls) + ", m = " + std::to_string(inflight) +
           "; const t0 = performance.now(); let done = 0;"
           " while (done < n) { const k = Math.min(m, n - done); const ps = new Array(k);"
           " for (let i = 0; i < k; i++) ps[i] = window.benchCall();"
           " await Promise.all(ps); done += k; }"
           " return performance.now() - t0;";
}

struct MemorySample {
    std::string when;
    long calls = 0;  // layer calls so far
    Memory layer, bare;
};

int measure(const Options& o, const fs::path& dir);

int run_driver(int argc, char** argv) {
    Options o;
    o.layer = bench::next_to_self("bench_ipc_layer");
    o.bare = bench::next_to_self("bench_ipc_bare");
    bench::read_options(argc, argv,
                        {{"--batches", &o.batches},
                         {"--batch", &o.batch},
                         {"--warmup", &o.warmup},
                         {"--pipe-rounds", &o.pipe_rounds},
                         {"--pipe-calls", &o.pipe_calls},
                         {"--inflight", &o.inflight},
                         {"--settle-ms", &o.settle_ms},
                         {"--layer", &o.layer},
                         {"--bare", &o.bare}},
                        "usage: bench_ipc_roundtrip [--batches N] [--batch N] [--warmup N] [--pipe-rounds N]\n"
                        "                           [--pipe-calls N] [--inflight N] [--settle-ms N]\n"
                        "                           [--layer PATH] [--bare PATH]\n");
    fs::path dir = bench::make_run_folder("bench-ipc");
    int code = measure(o, dir);
    bench::remove_run_folder(dir);
    return code;
}

int measure(const Options& o, const fs::path& dir) {
    double load[3] = {};
    if (getloadavg(load, 3) < 1) load[0] = NAN;
    std::printf("Command bridge round trip: wvl layer vs bare WebKit message with reply (answers null)\n");
    std::printf("machine: %u cores, load average %.1f at the start\n", std::thread::hardware_concurrency(), load[0]);

    Child layer("layer", {o.layer}, dir);
    Child bare("bare", {o.bare}, dir);
    for (Child* c : {&layer, &bare})
        if (c->expect() != "ready") c->die("did not report its page loaded");

    long layer_calls = 0;
    std::vector<MemorySample> memory;
    // After --settle-ms of idle, five readings half a second apart; the one
    // with the median PSS (PSS moves with what other processes share).
    auto sample_memory = [&](std::string when) {
        std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms));
        std::vector<Memory> l, b;
        for (int i = 0; i < 5; ++i) {
            if (i) std::this_thread::sleep_for(500ms);
            l.push_back(bench::memory_of(layer.pid()));
            b.push_back(bench::memory_of(bare.pid()));
        }
        memory.push_back({std::move(when), layer_calls, bench::median_memory(l), bench::median_memory(b)});
    };
    sample_memory("pages loaded, no call yet");

    // Both pages must answer the same way before anything is timed.
    for (Child* c : {&layer, &bare}) {
        auto v = c->run("return await window.benchCall();");
        if (!v.is_null()) c->die("bench_ping answered " + v.dump() + ", not null");
    }
    ++layer_calls;

    for (Child* c : {&layer, &bare}) c->run(sequential_body(o.warmup));
    layer_calls += o.warmup;
    sample_memory("after the warm-up calls");

    // Sequential calls, alternating batch by batch.
    std::vector<double> seq_layer, seq_bare;  // ms per call, one value per batch
    std::map<Child*, CpuProbe> seq_cpu{{&layer, CpuProbe::of(layer.pid())}, {&bare, CpuProbe::of(bare.pid())}};
    auto pipe_cpu = seq_cpu;
    std::size_t sample_10k = 0;
    for (int b = 0; b < o.batches; ++b) {
        Child* order[2] = {&layer, &bare};
        if (b % 2) std::swap(order[0], order[1]);
        for (Child* c : order) {
            double ms = seq_cpu[c].measure(o.batch, [&] { return c->run(sequential_body(o.batch)).get<double>(); });
            (c == &layer ? seq_layer : seq_bare).push_back(ms / o.batch);
        }
        layer_calls += o.batch;
        if (!sample_10k && layer_calls >= 10000) {
            sample_memory("after " + std::to_string(layer_calls) + " calls");
            sample_10k = memory.size() - 1;
        }
    }
    sample_memory("after the sequential batches");

    for (Child* c : {&layer, &bare}) c->run(pipelined_body(o.pipe_calls, o.inflight));  // warm-up
    layer_calls += o.pipe_calls;

    // Pipelined calls, alternating round by round.
    std::vector<double> rate_layer, rate_bare;  // calls per second, one value per round
    for (int r = 0; r < o.pipe_rounds; ++r) {
        Child* order[2] = {&layer, &bare};
        if (r % 2) std::swap(order[0], order[1]);
        for (Child* c : order) {
            double ms = pipe_cpu[c].measure(
                o.pipe_calls, [&] { return c->run(pipelined_body(o.pipe_calls, o.inflight)).get<double>(); });
            (c == &layer ? rate_layer : rate_bare).push_back(o.pipe_calls / (ms / 1000.0));
        }
        layer_calls += o.pipe_calls;
    }
    sample_memory("after the pipelined rounds");

    double med_l = percentile(seq_layer, 50), med_b = percentile(seq_bare, 50);
    double p99_l = percentile(seq_layer, 99), p99_b = percentile(seq_bare, 99);
    std::printf("\nSequential: %d batches of %d awaited calls per program (after %d warm-up calls),\n"
                "ms per call = batch time / %d, timed in the page with performance.now() (1 ms steps):\n",
                o.batches, o.batch, o.warmup, o.batch);
    std::printf("  %-6s median %.4f ms   p99 %.4f ms   min %.4f ms\n", "layer", med_l, p99_l,
                percentile(seq_layer, 0));
    std::printf("  %-6s median %.4f ms   p99 %.4f ms   min %.4f ms\n", "bare", med_b, p99_b, percentile(seq_bare, 0));
    std::printf("  ratio layer/bare: median %.3f (goal <= 1.30) %s, p99 %.3f\n", med_l / med_b,
                med_l / med_b <= 1.30 ? "met" : "NOT MET", p99_l / p99_b);

    double rl = percentile(rate_layer, 50), rb = percentile(rate_bare, 50);
    std::printf("\nPipelined: %d rounds of %d calls per program, %d in flight at once (Promise.all):\n",
                o.pipe_rounds, o.pipe_calls, o.inflight);
    std::printf("  %-6s median %.0f calls/s   slowest round %.0f calls/s\n", "layer", rl, percentile(rate_layer, 0));
    std::printf("  %-6s median %.0f calls/s   slowest round %.0f calls/s\n", "bare", rb, percentile(rate_bare, 0));
    std::printf("  ratio layer/bare: %.3f (goal >= 0.60) %s\n", rl / rb, rl / rb >= 0.60 ? "met" : "NOT MET");

    std::printf("\nCPU per call (user + system, from /proc/PID/stat, in µs; UI process / web process):\n");
    for (auto [phase, probes] : {std::pair{"sequential", &seq_cpu}, std::pair{"pipelined", &pipe_cpu}}) {
        auto l = (*probes)[&layer].per_unit_us();
        auto b = (*probes)[&bare].per_unit_us();
        std::printf("  %-10s layer %5.1f / %5.1f   bare %5.1f / %5.1f\n", phase, l.first, l.second, b.first, b.second);
    }

    std::printf("\nMemory in MB of each program's processes (UI + web + network + other), each the\n"
                "median of five readings after %d ms idle. PSS, then private pages\n"
                "(Private_Clean + Private_Dirty; PSS without the shares of libraries that other\n"
                "processes on the machine also map):\n",
                o.settle_ms);
    for (const auto& s : memory) {
        std::printf("  %s (layer calls so far: %ld)\n", s.when.c_str(), s.calls);
        for (auto [name, m] : {std::pair{"layer", &s.layer}, std::pair{"bare", &s.bare}})
            std::printf("    %-5s PSS %6.1f (%.1f + %.1f + %.1f + %.1f)   private %6.1f (%.1f + %.1f + %.1f + %.1f)\n",
                        name, mb(m->pss_total()), mb(m->pss[0]), mb(m->pss[1]), mb(m->pss[2]), mb(m->pss[3]),
                        mb(m->priv_total()), mb(m->priv[0]), mb(m->priv[1]), mb(m->priv[2]), mb(m->priv[3]));
    }
    const auto& first = memory.front();
    std::printf("  change from the first sample:\n");
    for (std::size_t i = 1; i < memory.size(); ++i) {
        const auto& s = memory[i];
        long dl = s.layer.pss_total() - first.layer.pss_total(), db = s.bare.pss_total() - first.bare.pss_total();
        long pl = s.layer.priv_total() - first.layer.priv_total(), pb = s.bare.priv_total() - first.bare.priv_total();
        std::printf("    at %6ld calls: PSS layer %+6.1f bare %+6.1f (layer - bare %+5.1f)   private layer %+6.1f"
                    " bare %+6.1f (layer - bare %+5.1f)\n",
                    s.calls, mb(dl), mb(db), mb(dl - db), mb(pl), mb(pb), mb(pl - pb));
    }
    if (sample_10k) {
        // The goal: from the loaded page to 10,000 calls, the pages private
        // to the UI process and its web process grow no more than the bare
        // program's plus 1 MB.
        const Memory &l0 = first.layer, &b0 = first.bare;
        const Memory &l1 = memory[sample_10k].layer, &b1 = memory[sample_10k].bare;
        long ui_l = l1.priv[bench::kUi] - l0.priv[bench::kUi], web_l = l1.priv[bench::kWeb] - l0.priv[bench::kWeb];
        long ui_b = b1.priv[bench::kUi] - b0.priv[bench::kUi], web_b = b1.priv[bench::kWeb] - b0.priv[bench::kWeb];
        long extra = (ui_l + web_l) - (ui_b + web_b);
        long pss_extra = (l1.pss_total() - l0.pss_total()) - (b1.pss_total() - b0.pss_total());
        std::printf("  from the loaded page to %ld calls, UI + web process:\n", memory[sample_10k].calls);
        std::printf("    private  layer %+.1f (UI %+.1f, web %+.1f)   bare %+.1f (UI %+.1f, web %+.1f)\n",
                    mb(ui_l + web_l), mb(ui_l), mb(web_l), mb(ui_b + web_b), mb(ui_b), mb(web_b));
        std::printf("    layer - bare: private %+.1f MB (goal <= +1.0) %s; PSS of all processes %+.1f MB\n",
                    mb(extra), extra <= 1024 ? "met" : "NOT MET", mb(pss_extra));
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_driver(argc, argv); }
