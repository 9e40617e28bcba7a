// Shared by the end-to-end tests of the page commands: a test page served at
// the panel's start address, the program started on it, and the records of
// the recording stand-ins.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "harness/harness.hpp"

namespace cmdpage {

using namespace std::chrono_literals;

inline std::string web_origin() { return "https://" + std::string(settings::web_host); }
// Where the start address's page is served (the stand-in ignores the query).
inline std::string panel_page_url() { return web_origin() + "/app/quennet"; }

// A page that runs `script` as the body of an async function, with helpers:
//   call(cmd, args)  -> {ok: answer} or {err: text}
//   sleep(ms), waitFor(path) (polls until the path answers 200, gives its text)
//   pqReport(name, data) from the stand-in.
inline std::string page(std::string_view script, std::string_view body = "") {
    std::string html = R"(<!doctype html><html><head><meta charset="utf-8"><title>command page</title>
<script src="/__standin/report.js"></script>
<script>
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function call(cmd, args) {
  try { return { ok: await window.__WVL__.core.invoke(cmd, args) }; }
  catch (e) { return { err: e }; }
}
async function waitFor(path) {
  for (;;) {
    try { const r = await fetch(path, { cache: 'no-store' }); if (r.ok) return await r.text(); } catch (e) {}
    await sleep(100);
  }
}
window.addEventListener('load', () => { (async () => {
)";
    html += script;
    html += R"(
  })().catch((e) => pqReport('page-error', String(e && e.stack || e))); });
</script></head><body>)";
    html += body;
    html += "</body></html>";
    return html;
}

// The program on its built-in start address, shared sign-in off.
inline harness::Program::Options program_options(std::vector<std::pair<std::string, std::string>> env = {}) {
    harness::Program::Options o;
    o.env = {{"PELKO_SHARED_SIGNIN", "0"}};
    for (auto& e : env) o.env.push_back(std::move(e));
    return o;
}

// Forgets what the recording stand-ins wrote so far.
inline void clear_records() {
    if (const char* dir = std::getenv("PQ_RECORD_DIR")) {
        for (const char* tool : {"spd-say", "xdg-open"}) unlink((std::string(dir) + "/" + tool + ".log").c_str());
    }
}

// Waits until the stand-in `tool` has recorded at least `n` calls.
inline std::vector<nlohmann::json> wait_calls(std::string_view tool, std::size_t n,
                                              std::chrono::milliseconds timeout = 20s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto calls = harness::recorded_calls(tool);
        if (calls.size() >= n || std::chrono::steady_clock::now() >= deadline) return calls;
        std::this_thread::sleep_for(50ms);
    }
}

// The data of a report, failing the test when it does not come.
inline nlohmann::json report(std::string_view name, std::chrono::milliseconds timeout = 30s) {
    auto r = harness::Standin::wait_report(name, timeout);
    if (!r) {
        auto errors = harness::Standin::reports();
        ADD_FAILURE() << "no report " << name << "; all reports: " << errors.dump();
        return nullptr;
    }
    return (*r)["data"];
}

struct Child {
    pid_t pid = 0;
    char state = '?';  // as /proc shows it; 'Z' for a child nobody reaped
    std::vector<std::string> argv;
};

// The processes whose parent is `parent`.
inline std::vector<Child> children_of(pid_t parent) {
    std::vector<Child> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* e = readdir(proc)) {
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        Child c{pid, '?', {}};
        pid_t ppid = 0;
        rest >> c.state >> ppid;
        if (ppid != parent) continue;
        std::ifstream cmd("/proc/" + std::string(e->d_name) + "/cmdline", std::ios::binary);
        for (std::string a; std::getline(cmd, a, '\0');) c.argv.push_back(a);
        out.push_back(std::move(c));
    }
    closedir(proc);
    return out;
}

}  // namespace cmdpage
