// Helpers for the tests that run inside the sandbox (tools/sandbox): a client
// of the platform stand-in's control endpoints, and a runner of the program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace harness {

using namespace std::chrono_literals;

// The stand-in serves https on 127.0.0.1:443 (and http on :80) for every host
// that the sandbox maps to loopback; its control endpoints live under
// /__standin/ on every host. Every call below fails the current test (gtest
// ADD_FAILURE) when the stand-in cannot be reached.
struct Standin {
    // Forgets pages, reports, scripted replies and recorded requests.
    static void reset();
    // Serves `body` at the address (scheme, host and path; the query is ignored).
    static void set_page(std::string_view url, std::string_view body,
                         std::string_view content_type = "text/html; charset=utf-8");
    // Every report that pages have posted, oldest first: objects
    // {"name": ..., "data": ..., "url": <page address>}.
    static nlohmann::json reports();
    // Waits for the first report with this name; none after the timeout.
    static std::optional<nlohmann::json> wait_report(std::string_view name,
                                                     std::chrono::milliseconds timeout = 20s);
    // Queues a scripted reply for a path of the platform API (for example
    // "/api/auth/refresh"): {"status": 200, "body": <text>, "stall": "none" |
    // "before-headers" | "mid-body"}. Replies are used in order; the last
    // one repeats. An unscripted path answers 404.
    static void script_api(std::string_view path, const nlohmann::json& reply);
    // Requests received under /api/, oldest first: objects {"method", "path",
    // "headers" (lower-case names), "body"}.
    static nlohmann::json api_requests();
    // Every request outside /__standin/ on any host, oldest first: objects
    // {"method", "url" (scheme, Host header and target), "status"}.
    static nlohmann::json requests();
};

// One HTTP exchange with libcurl (no proxy; inside the sandbox the test CA is
// trusted). `error` is set when no reply arrived.
struct HttpReply {
    long status = 0;
    std::string body;
    std::vector<std::string> headers;  // "Name: value" lines of the reply
    std::string error;
};
HttpReply http_request(std::string_view method, std::string_view url, std::string_view body = {},
                       const std::vector<std::string>& headers = {},
                       std::chrono::milliseconds timeout = 15s);
// Percent-encodes every byte but the unreserved ones.
std::string url_encode(std::string_view text);

// The start address of the panel page as built.
std::string panel_start_url();
// The absolute path of the built program.
std::string program_path();
// A fresh, empty directory for this test (under the sandbox's private TMPDIR).
std::string temp_dir(std::string_view name);
// The text of tests/pages/<name> in the source tree.
std::string test_page(std::string_view name);
// The bytes of a file, or "" when it cannot be read.
std::string read_file(const std::string& path);

class Program {
public:
    struct Options {
        std::vector<std::string> args;                             // after argv[0]
        std::vector<std::pair<std::string, std::string>> env;      // set or replace
        std::vector<std::string> unset_env;
        std::string path;                                          // default: program_path()
    };
    explicit Program(Options options);
    Program() : Program(Options{}) {}
    ~Program();  // ends the process (SIGTERM, then SIGKILL) if it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status (or 128 + signal), none when still running at the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout = 30s);
    // Everything written so far.
    std::string stdout_text();
    std::string stderr_text();
    // Waits until standard error holds `needle`.
    bool wait_stderr(std::string_view needle, std::chrono::milliseconds timeout = 20s);
    void terminate();

private:
    // A thread reads both pipes all the time, so that a chatty program never
    // blocks on a full pipe while the test waits for something else.
    struct Pipes;
    pid_t pid_ = -1;
    std::unique_ptr<Pipes> pipes_;
    std::string out_, err_;
    void drain();
    std::optional<int> status_;
};

// Runs the program with `args` to its end and gives {status, stdout, stderr}.
struct RunResult { int status; std::string out; std::string err; };
RunResult run_program(Program::Options options, std::chrono::milliseconds timeout = 60s);

// The lines that a recording stand-in (spd-say, xdg-open) wrote under
// $PQ_RECORD_DIR, one JSON array of its arguments each, oldest first.
std::vector<nlohmann::json> recorded_calls(std::string_view tool);

// Polls `ok` every `step` until it holds; false after the timeout.
bool wait_until(const std::function<bool()>& ok, std::chrono::milliseconds timeout = 20s,
                std::chrono::milliseconds step = 50ms);
// Runs a shell command and gives its standard output.
std::string shell_output(const std::string& command);

// X11 helpers (the sandbox's Xvfb, through xdotool, xprop and import).
// The visible top-level windows of a process, oldest first, as window ids.
std::vector<std::string> x_windows_of(pid_t pid);
// Waits until the process shows a window; its id.
std::optional<std::string> wait_x_window(pid_t pid, std::chrono::milliseconds timeout = 20s);
// The value of one property as xprop prints it (for example
// "_NET_WM_STATE_MAXIMIZED_VERT, _NET_WM_STATE_MAXIMIZED_HORZ", a quoted
// string, or "window id # 0x200003"); none when the window lacks it. The
// window "root" is the root window.
std::optional<std::string> x_window_property(const std::string& window, std::string_view property);
// The window's title (_NET_WM_NAME, else WM_NAME), bytes as set.
std::optional<std::string> x_window_name(const std::string& window);
struct Geometry { int x = 0, y = 0, width = 0, height = 0; };
std::optional<Geometry> x_window_geometry(const std::string& window);
// Saves the whole screen as an image (the format follows the file name).
bool screenshot(const std::string& path);

}  // namespace harness
