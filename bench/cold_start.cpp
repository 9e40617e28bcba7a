// Cold start of pelko-quennet against the minimal GTK + WebKitGTK program,
// from process start to the load event of the stand-in's page, and the memory
// (PSS of the UI, web and network processes) of both once loaded. Runs inside
// tools/sandbox with the stand-in; see README.md.
//
//   bench_cold_start [--runs N] [--program PATH] [--minimal PATH]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "common/start_address.hpp"

#include "bench_stats.hpp"
#include "options.hpp"

using bench::children_of;
using bench::median;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The page reports the wall-clock time of its load event under the run's name.
constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><script src="/__standin/report.js"></script></head><body>
<script>
addEventListener("load", function () {
  var run = new URLSearchParams(location.search).get("run");
  pqReport("loaded-" + run, {t: Date.now()});
});
</script></body></html>
)HTML";

// Wall-clock time, because the result is subtracted from the page's Date.now(); a steady clock has
// no epoch in common with it.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One plain-http exchange with the stand-in's control endpoints on
// 127.0.0.1:80; gives the body of a 200 answer.
std::optional<std::string> control(const std::string& method, const std::string& target,
                                   const std::string& body = {}) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(80);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> out;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // Connection: close asks the server to end the connection after its answer, which is what
        // lets the read loop below run until recv returns 0.
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + std::string(settings::web_host) +
                              "\r\nConnection: close\r\nContent-Type: text/html; charset=utf-8\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // MSG_NOSIGNAL turns a connection closed by the peer into a failed send instead of a
        // SIGPIPE that would end the benchmark. A partial send counts as failure and leaves the
        // result empty.
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            std::string reply;
            char buf[65536];
            ssize_t n;
            while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<std::size_t>(n));
            auto head_end = reply.find("\r\n\r\n");
            if (reply.starts_with("HTTP/1.1 200") && head_end != std::string::npos) out = reply.substr(head_end + 4);
        }
    }
    close(fd);
    return out;
}

// Percent-encodes every byte outside the unreserved set, so "/a?b" becomes "%2Fa%3Fb". The loop
// variable is unsigned because isalnum is undefined for negative values and %02X must print
// exactly two digits.
std::string encode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The address is encoded so that its own '?' or '&' stays inside the single url parameter. Any
// answer other than 200 counts as failure.
bool set_page(const std::string& url) { return control("PUT", "/__standin/page?url=" + encode(url), kPage).has_value(); }

// An empty result covers no answer, unparsable JSON and a report that has not arrived yet, so a
// caller can simply poll. The first report with a matching name wins, so names must not repeat
// between runs.
std::optional<std::int64_t> reported_time(const std::string& name) {
    auto body = control("GET", "/__standin/reports");
    if (!body) return std::nullopt;
    // With exceptions turned off, bad JSON yields a discarded value, which the is_array test below
    // rejects.
    auto reports = nlohmann::json::parse(*body, nullptr, false);
    if (!reports.is_array()) return std::nullopt;
    for (const auto& rep : reports)
        if (rep.value("name", "") == name) return rep.at("data").at("t").get<std::int64_t>();
    return std::nullopt;
}

pid_t spawn(const std::string& path, const std::string& url, const std::string& data_dir) {
    pid_t pid = fork();
    if (pid == 0) {
        // These variables are set after the fork, so they reach the started program and leave the
        // benchmark's own environment unchanged.
        setenv("XDG_DATA_HOME", (data_dir + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (data_dir + "/cache").c_str(), 1);
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execl(path.c_str(), path.c_str(), url.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent, which would otherwise run or be flushed twice.
        _exit(127);
    }
    return pid;
}

// PSS in kB of the process and all its descendants.
long pss_tree_kb(pid_t root) {
    long total = 0;
    // Walks the process tree with an explicit stack. PSS divides each shared page among the
    // processes that map it, so adding it up does not count shared libraries once per process.
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        pid_t pid = todo.back();
        todo.pop_back();
        // A process that has ended meanwhile gives no readable file and adds nothing to the total.
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string key;
        long value = 0;
        while (rollup >> key) {
            if (key == "Pss:") {
                rollup >> value;
                total += value;
                break;
            }
            // Drops the rest of the line, so the next read starts at a key again; this also passes
            // over the address range line at the top.
            rollup.ignore(1 << 20, '\n');
        }
        for (pid_t child : children_of(pid)) todo.push_back(child);
    }
    return total;
}

// Allows about five seconds (50 waits of 100 ms) for a normal end before SIGKILL. Both paths reap
// the child, so no zombie stays behind.
void stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(100ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct Sample {
    double ms = 0;
    long pss_kb = 0;
};

// The folder is emptied before the start, so each run begins without data or cache from an earlier
// one. An empty result means no load report came within 30 seconds.
std::optional<Sample> run_once(const std::string& path, const std::string& url, const std::string& name,
                               bool measure_memory) {
    std::string dir = fs::temp_directory_path() / ("cold-start-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Taken just before the fork, so the measured time includes process creation and exec.
    std::int64_t start = now_ms();
    pid_t pid = spawn(path, url, dir);
    std::optional<std::int64_t> loaded;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!loaded && std::chrono::steady_clock::now() < deadline) {
        // The polling interval does not blur the result, since the page itself records its load
        // time; it only delays when that is noticed.
        std::this_thread::sleep_for(5ms);
        loaded = reported_time("loaded-" + name);
    }
    Sample s;
    if (loaded) {
        // A start at 1000 and a reported load at 1450 give 450 ms. The memory pause below comes
        // later and does not count.
        s.ms = static_cast<double>(*loaded - start);
        if (measure_memory) {
            std::this_thread::sleep_for(1500ms);
            s.pss_kb = pss_tree_kb(pid);
        }
    }
    // The program must be stopped before its folder is removed, or it could still write there.
    // This also runs after a timeout.
    stop(pid);
    fs::remove_all(dir);
    if (!loaded) return std::nullopt;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    std::string program = bench::next_to_self("../src/pelko-quennet");
    std::string minimal = bench::next_to_self("bench_cold_start_minimal");
    bench::read_options(argc, argv, {{"--runs", &runs}, {"--program", &program}, {"--minimal", &minimal}},
                        "usage: bench_cold_start [--runs N] [--program PATH] [--minimal PATH]\n");
    const std::string page = "https://" + std::string(settings::web_host) + "/app/quennet";
    if (!set_page(page)) {
        std::fprintf(stderr, "bench_cold_start: the stand-in does not answer on 127.0.0.1:80 (run inside tools/sandbox --display --standin)\n");
        return 1;
    }

    std::vector<double> ours, base;
    std::vector<double> ours_pss, base_pss;
    const int memory_runs = std::min(runs, 5);
    for (int i = 0; i < runs; ++i) {
        // Only the last runs measure memory: with 20 runs, those with i from 15 to 19.
        bool memory = i >= runs - memory_runs;
        // Alternate which one goes first so that neither always runs warmer.
        for (int k = 0; k < 2; ++k) {
            // For i = 0 the program goes first, for i = 1 the minimal one.
            bool program_turn = (i + k) % 2 == 0;
            std::string name = std::string(program_turn ? "p" : "m") + std::to_string(i);
            // The name travels in the address, and the page repeats it in its report, which ties
            // each report to one start.
            std::string url = quennet::panel_start_url() + "&run=" + name;
            auto s = run_once(program_turn ? program : minimal, url, name, memory);
            // One failed start ends the whole benchmark, so the medians never rest on a partial
            // set.
            if (!s) {
                std::fprintf(stderr, "bench_cold_start: run %s never loaded the page\n", name.c_str());
                return 1;
            }
            (program_turn ? ours : base).push_back(s->ms);
            if (memory) (program_turn ? ours_pss : base_pss).push_back(static_cast<double>(s->pss_kb));
        }
        std::fprintf(stderr, ".");
    }
    std::fprintf(stderr, "\n");

    double m_ours = median(ours), m_base = median(base);
    // Converts kB to MB.
    double p_ours = median(ours_pss) / 1024.0, p_base = median(base_pss) / 1024.0;
    std::printf("cold start to load, median of %d runs each:\n", runs);
    std::printf("  pelko-quennet   %8.1f ms\n  minimal program %8.1f ms\n", m_ours, m_base);
    // 412 ms against 400 ms gives 1.03 and meets the goal; 440 ms gives 1.1 and does not. The exit
    // code stays 0 either way.
    std::printf("  ratio           %8.3f  (goal <= 1.05) %s\n", m_ours / m_base, m_ours / m_base <= 1.05 ? "met" : "NOT MET");
    std::printf("PSS once loaded (UI + web + network processes), median of %d runs:\n", memory_runs);
    std::printf("  pelko-quennet   %8.1f MB\n  minimal program %8.1f MB\n", p_ours, p_base);
    // A negative difference means pelko-quennet used less memory than the minimal program.
    std::printf("  difference      %8.1f MB  (goal <= 5 MB)\n", p_ours - p_base);
    return 0;
}
