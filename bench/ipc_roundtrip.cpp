// Command-bridge benchmark: the round trip of a trivial allowed command from
// page JavaScript through the wvl layer, against a bare WebKit
// script-message-with-reply round trip (bench_ipc_bare), in one run.
//
//   bench_ipc_roundtrip [--batches N] [--batch N] [--warmup N] [--pipe-rounds N]
//                       [--pipe-calls N] [--inflight N] [--settle-ms N] [--bare PATH]
//
// Without --layer this is the driver: it starts itself with --layer (the
// layer program) and bench_ipc_bare side by side, waits until both pages have
// loaded, and then alternates the two, one batch at a time, the one going
// first changing every batch. Each measurement runs inside the page: the
// driver sends an async function body over the child's stdin, the child runs
// it in its page (webkit_web_view_call_async_javascript_function) and prints
// the JSON result on stdout. Timings are taken in the page with
// performance.now(), which WebKit rounds to whole milliseconds; so a call is
// timed as its batch of sequential calls divided by the batch size, and the
// median and 99th percentile are over those per-batch means.
//
// The layer program: the program's real generated access table
// (build_app_context), with one key added, "bench_ping", that gets the same
// four entries as the program's own command "pelko_app_ready"; the page is
// local content (wvl://localhost/index.html) in a window labelled "main", and
// the program's handler resolves bench_ping with null at once. The page API
// is the layer's own (global page API on, as in the program).
//
// Memory: the PSS (/proc/PID/smaps_rollup) of each child and all its
// descendants (the web and network processes), and the pages private to
// them: after both pages have loaded, after the warm-up, after 10,000 calls,
// after all sequential calls and after all pipelined calls; each sample is
// the median of five readings taken once both children have been idle for
// --settle-ms. CPU time: user + system of the UI and web processes over the
// timed runs, per call.
#include <brotli/encode.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/gobj.hpp"
#include "main/app_context.hpp"
#include "wvl/app.hpp"

#include "bench_stats.hpp"
#include "page_driver.hpp"

using bench::children_of;
using bench::percentile;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kCommand = "bench_ping";
// The program command whose access entries the bench command copies.
constexpr std::string_view kTwinCommand = "pelko_app_ready";

// The same document as bench_ipc_bare's.
constexpr std::string_view kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bench</title></head>"
    "<body><p>bench</p></body></html>";

// Added after the layer's page API; bench_ipc_bare defines the same global.
constexpr const char* kInitScript = R"JS((() => {
  'use strict';
  const invoke = window.__WVL__.core.invoke;
  window.benchCall = () => invoke('bench_ping', {});
})();)JS";

// ---------------------------------------------------------------------------
// The layer program (--layer)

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

int run_layer() {
    static std::vector<std::uint8_t> page;  // the asset refers to these bytes in place
    auto compressed = compress(kPage);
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
        if (call.name() != kCommand) return false;
        call.resolve(nullptr);
        return true;
    });
    builder.setup([](wvl::App app) -> wvl::Result<void> {
        g_app = app;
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

// ---------------------------------------------------------------------------
// The driver

struct Options {
    int batches = 100;       // timed sequential batches per contender
    int batch = 1000;        // calls per batch
    int warmup = 2000;       // untimed sequential calls per contender, plus one pipelined round
    int pipe_rounds = 20;    // timed pipelined rounds per contender
    int pipe_calls = 10000;  // calls per pipelined round
    int inflight = 1000;     // calls in flight at once (one Promise.all)
    int settle_ms = 15000;   // idle time before a memory sample
    std::string bare;        // bench_ipc_bare
};

class Child {
public:
    Child(std::string name, std::vector<std::string> argv, const fs::path& dir) : name_(std::move(name)) {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        fs::path home = dir / name_;
        fs::create_directories(home / "data");
        fs::create_directories(home / "cache");
        log_ = (dir / (name_ + ".log")).string();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) dup2(log, 2);
            for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
            setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
            setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        in_ = to_child[1];
        out_ = from_child[0];
    }

    ~Child() {
        if (pid_ <= 0) return;
        send("quit");
        close(in_);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(100ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    const std::string& name() const { return name_; }
    pid_t pid() const { return pid_; }

    void send(const std::string& line) {
        std::string text = line + "\n";
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            ssize_t n = write(in_, p, left);
            if (n <= 0) return;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    // The next line that starts with "@@", without it; stops the benchmark on
    // a timeout or the end of the child's output.
    std::string expect(std::chrono::seconds timeout = 120s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto nl = buffer_.find('\n');
            while (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (line.rfind("@@", 0) == 0) return line.substr(2);
                nl = buffer_.find('\n');
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) die("no answer in time");
            char chunk[65536];
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) die("ended");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Runs an async function body in the page and gives its JSON result.
    nlohmann::json run(const std::string& body) {
        std::string one_line = body;
        std::replace(one_line.begin(), one_line.end(), '\n', ' ');
        send("js " + one_line);
        std::string answer = expect();
        if (answer.rfind(" ", 0) != 0) die("page error:" + answer);
        return nlohmann::json::parse(answer.substr(1));
    }

    [[noreturn]] void die(const std::string& what) const {
        std::fprintf(stderr, "bench: %s: %s (its log: %s)\n", name_.c_str(), what.c_str(), log_.c_str());
        std::exit(1);
    }

private:
    std::string name_;
    std::string log_;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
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

// The kB of the fields named in `keys`, summed, from the process's smaps_rollup.
long rollup_kb(pid_t pid, std::initializer_list<std::string_view> keys) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long total = 0;
    while (rollup >> key) {
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            long value = 0;
            rollup >> value;
            total += value;
        }
        rollup.ignore(1 << 20, '\n');
    }
    return total;
}

std::string comm_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Memory in kB of a process tree by role (UI process, web process(es),
// network process, anything else): PSS, and the pages private to the process.
struct Memory {
    long pss[4] = {};
    long priv[4] = {};
    long pss_total() const { return pss[0] + pss[1] + pss[2] + pss[3]; }
    long priv_total() const { return priv[0] + priv[1] + priv[2] + priv[3]; }
};

Memory memory_of(pid_t root) {
    Memory m;
    std::vector<std::pair<pid_t, int>> todo{{root, 0}};
    while (!todo.empty()) {
        auto [pid, role] = todo.back();
        todo.pop_back();
        m.pss[role] += rollup_kb(pid, {"Pss:"});
        m.priv[role] += rollup_kb(pid, {"Private_Clean:", "Private_Dirty:"});
        for (pid_t child : children_of(pid)) {
            std::string comm = comm_of(child);
            int r = comm.rfind("WebKitWebProces", 0) == 0 ? 1 : comm.rfind("WebKitNetworkPr", 0) == 0 ? 2 : 3;
            todo.push_back({child, r});
        }
    }
    return m;
}

// The sample whose PSS total is the median of `readings`.
Memory median_memory(std::vector<Memory> readings) {
    std::sort(readings.begin(), readings.end(),
              [](const Memory& a, const Memory& b) { return a.pss_total() < b.pss_total(); });
    return readings[readings.size() / 2];
}

// CPU time (user + system) of processes, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// The UI process and its web processes, found once both pages have loaded.
struct CpuProbe {
    pid_t ui = 0;
    std::vector<pid_t> web;
    long ui_ticks = 0, web_ticks = 0;  // accumulated over the measured runs
    long calls = 0;

    static CpuProbe of(pid_t root) {
        CpuProbe p;
        p.ui = root;
        std::vector<pid_t> todo = children_of(root);
        while (!todo.empty()) {
            pid_t pid = todo.back();
            todo.pop_back();
            if (comm_of(pid).rfind("WebKitWebProces", 0) == 0) p.web.push_back(pid);
            for (pid_t child : children_of(pid)) todo.push_back(child);
        }
        return p;
    }
    std::pair<long, long> now() const {
        long web_total = 0;
        for (pid_t pid : web) web_total += cpu_ticks(pid);
        return {cpu_ticks(ui), web_total};
    }
    // Microseconds of CPU per call, UI and web process.
    std::pair<double, double> per_call_us() const {
        double tick_us = 1e6 / double(sysconf(_SC_CLK_TCK));
        return {double(ui_ticks) * tick_us / double(calls), double(web_ticks) * tick_us / double(calls)};
    }
};

struct MemorySample {
    std::string when;
    long calls = 0;  // layer calls so far
    Memory layer, bare;
};

int parse_int(const char* text, const char* option) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!end || *end || v <= 0 || v > 100000000) {
        std::fprintf(stderr, "bench: %s wants a positive number\n", option);
        std::exit(2);
    }
    return int(v);
}

int measure(const Options& o, const fs::path& self, const fs::path& dir);

int run_driver(int argc, char** argv) {
    Options o;
    fs::path self = fs::read_symlink("/proc/self/exe");
    o.bare = (self.parent_path() / "bench_ipc_bare").string();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "bench: %s wants a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--batches") o.batches = parse_int(next(), "--batches");
        else if (a == "--batch") o.batch = parse_int(next(), "--batch");
        else if (a == "--warmup") o.warmup = parse_int(next(), "--warmup");
        else if (a == "--pipe-rounds") o.pipe_rounds = parse_int(next(), "--pipe-rounds");
        else if (a == "--pipe-calls") o.pipe_calls = parse_int(next(), "--pipe-calls");
        else if (a == "--inflight") o.inflight = parse_int(next(), "--inflight");
        else if (a == "--settle-ms") o.settle_ms = parse_int(next(), "--settle-ms");
        else if (a == "--bare") o.bare = next();
        else {
            std::fprintf(stderr,
                         "usage: bench_ipc_roundtrip [--batches N] [--batch N] [--warmup N] [--pipe-rounds N]\n"
                         "                           [--pipe-calls N] [--inflight N] [--settle-ms N] [--bare PATH]\n");
            return 2;
        }
    }

    char tmpl[] = "/tmp/bench-ipc-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path dir = tmpl;
    int code = measure(o, self, dir);
    // Kept when the benchmark stopped early: the logs are there. The web
    // processes may still be ending for a moment after their UI process.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code failed;
        fs::remove_all(dir, failed);
        if (!failed) break;
        if (attempt == 9)
            std::fprintf(stderr, "bench: left %s (%s; a desktop portal that the session bus started may still"
                                 " mount a folder there until the display ends)\n",
                         dir.c_str(), failed.message().c_str());
        std::this_thread::sleep_for(200ms);
    }
    return code;
}

int measure(const Options& o, const fs::path& self, const fs::path& dir) {
    double load[3] = {};
    if (getloadavg(load, 3) < 1) load[0] = NAN;
    std::printf("Command bridge round trip: wvl layer vs bare WebKit message with reply\n");
    std::printf("machine: %u cores, load average %.1f at the start\n", std::thread::hardware_concurrency(), load[0]);

    Child layer("layer", {self.string(), "--layer"}, dir);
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
            l.push_back(memory_of(layer.pid()));
            b.push_back(memory_of(bare.pid()));
        }
        memory.push_back({std::move(when), layer_calls, median_memory(l), median_memory(b)});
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
    // Runs `body` in `c`'s page and counts the CPU its UI and web processes used.
    auto measured = [](Child* c, CpuProbe& probe, const std::string& body, int calls) {
        auto before = probe.now();
        double ms = c->run(body).get<double>();
        auto after = probe.now();
        probe.ui_ticks += after.first - before.first;
        probe.web_ticks += after.second - before.second;
        probe.calls += calls;
        return ms;
    };
    bool sampled_10k = false;
    for (int b = 0; b < o.batches; ++b) {
        Child* order[2] = {&layer, &bare};
        if (b % 2) std::swap(order[0], order[1]);
        for (Child* c : order) {
            double ms = measured(c, seq_cpu[c], sequential_body(o.batch), o.batch);
            (c == &layer ? seq_layer : seq_bare).push_back(ms / o.batch);
        }
        layer_calls += o.batch;
        if (!sampled_10k && layer_calls >= 10000) {
            sampled_10k = true;
            sample_memory("after " + std::to_string(layer_calls) + " calls");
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
            double ms = measured(c, pipe_cpu[c], pipelined_body(o.pipe_calls, o.inflight), o.pipe_calls);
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
    std::printf("  ratio layer/bare: median %.3f (goal <= 1.30), p99 %.3f\n", med_l / med_b, p99_l / p99_b);

    double rl = percentile(rate_layer, 50), rb = percentile(rate_bare, 50);
    std::printf("\nPipelined: %d rounds of %d calls per program, %d in flight at once (Promise.all):\n",
                o.pipe_rounds, o.pipe_calls, o.inflight);
    std::printf("  %-6s median %.0f calls/s   slowest round %.0f calls/s\n", "layer", rl, percentile(rate_layer, 0));
    std::printf("  %-6s median %.0f calls/s   slowest round %.0f calls/s\n", "bare", rb, percentile(rate_bare, 0));
    std::printf("  ratio layer/bare: %.3f (goal >= 0.50)\n", rl / rb);

    std::printf("\nCPU per call (user + system, from /proc/PID/stat, in µs; UI process / web process):\n");
    for (auto [phase, probes] : {std::pair{"sequential", &seq_cpu}, std::pair{"pipelined", &pipe_cpu}}) {
        auto l = (*probes)[&layer].per_call_us();
        auto b = (*probes)[&bare].per_call_us();
        std::printf("  %-10s layer %5.1f / %5.1f   bare %5.1f / %5.1f\n", phase, l.first, l.second, b.first, b.second);
    }

    auto mb = [](long kb) { return double(kb) / 1024.0; };
    std::printf("\nMemory in MB of each program's processes (UI + web + network + other), each the\n"
                "median of five readings after %d ms idle. PSS, then private pages (PSS without\n"
                "the shares of libraries that other processes on the machine also map):\n",
                o.settle_ms);
    for (const auto& s : memory) {
        std::printf("  %s (layer calls so far: %ld)\n", s.when.c_str(), s.calls);
        for (auto [name, m] : {std::pair{"layer", &s.layer}, std::pair{"bare", &s.bare}})
            std::printf("    %-5s PSS %6.1f (%.1f + %.1f + %.1f + %.1f)   private %6.1f (%.1f + %.1f + %.1f + %.1f)\n",
                        name, mb(m->pss_total()), mb(m->pss[0]), mb(m->pss[1]), mb(m->pss[2]), mb(m->pss[3]),
                        mb(m->priv_total()), mb(m->priv[0]), mb(m->priv[1]), mb(m->priv[2]), mb(m->priv[3]));
    }
    const auto& first = memory.front();
    std::printf("  change from the first sample (goal for the layer: within 2 MB after 10,000 calls):\n");
    for (std::size_t i = 1; i < memory.size(); ++i) {
        const auto& s = memory[i];
        long dl = s.layer.pss_total() - first.layer.pss_total(), db = s.bare.pss_total() - first.bare.pss_total();
        long pl = s.layer.priv_total() - first.layer.priv_total(), pb = s.bare.priv_total() - first.bare.priv_total();
        std::printf("    at %6ld calls: PSS layer %+6.1f bare %+6.1f (layer - bare %+5.1f)   private layer %+6.1f"
                    " bare %+6.1f (layer - bare %+5.1f)\n",
                    s.calls, mb(dl), mb(db), mb(dl - db), mb(pl), mb(pb), mb(pl - pb));
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--layer") == 0) return run_layer();
    return run_driver(argc, argv);
}
