// Looks at the X display through xdotool, xprop and import.
#include <thread>

#include "harness/harness.hpp"

namespace harness {
namespace {

// Queries the X display by running command line tools through run_program and parsing what they
// print. Each query starts a new process with a limit of 15 seconds, and a nonzero exit status
// becomes an empty result, nullopt or false. Window ids are passed around as the text xdotool
// prints, so an id from x_windows_of or wait_x_window can go straight into the other functions.
RunResult tool(std::string name, std::vector<std::string> args) {
    Program::Options o;
    o.path = std::move(name);
    o.args = std::move(args);
    o.env = {{"LC_ALL", "C.UTF-8"}};
    return run_program(std::move(o), 15s);
}

// Empty lines are dropped and a last line without a line break is kept: "a\n\nb" gives "a" and
// "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

// A failed search and one without a match look the same here: an empty list.
std::vector<std::string> x_windows_of(pid_t pid) {
    auto r = tool("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid)});
    return r.status == 0 ? lines(r.out) : std::vector<std::string>{};
}

// Looks at least once, even with a timeout of zero. With several windows it returns the first one
// listed.
std::optional<std::string> wait_x_window(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto windows = x_windows_of(pid);
        if (!windows.empty()) return windows.front();
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(100ms);
    }
}

std::optional<std::string> x_window_property(const std::string& window, std::string_view property) {
    auto r = window == "root" ? tool("xprop", {"-root", std::string(property)})
                              : tool("xprop", {"-id", window, std::string(property)});
    if (r.status != 0) return std::nullopt;
    // "NAME(TYPE) = value", "NAME(TYPE): window id # 0x..." or "NAME:  not found."
    auto type_end = r.out.find(')');
    // The "not found" form has no type in parentheses, so it ends here.
    if (type_end == std::string::npos) return std::nullopt;
    std::string value;
    // For "N(T) = 5" the ')' is at 3 and the value starts at 3 + 4 = 7; the ": " form is one
    // character shorter.
    if (r.out.compare(type_end + 1, 3, " = ") == 0) value = r.out.substr(type_end + 4);
    else if (r.out.compare(type_end + 1, 2, ": ") == 0) value = r.out.substr(type_end + 3);
    else return std::nullopt;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    return value;
}

std::optional<std::string> x_window_name(const std::string& window) {
    auto r = tool("xdotool", {"getwindowname", window});
    if (r.status != 0) return std::nullopt;
    // Cuts the single line break the tool adds. A window with an empty title gives an empty
    // string, not nullopt.
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

std::optional<Geometry> x_window_geometry(const std::string& window) {
    auto r = tool("xdotool", {"getwindowgeometry", "--shell", window});
    if (r.status != 0) return std::nullopt;
    Geometry g;
    int found = 0;
    for (auto& l : lines(r.out)) {
        auto eq = l.find('=');
        if (eq == std::string::npos) continue;
        auto key = l.substr(0, eq);
        // For "WIDTH=800" eq is 5, so the number is read from position 6.
        int v = std::atoi(l.c_str() + eq + 1);
        if (key == "X") g.x = v, ++found;
        else if (key == "Y") g.y = v, ++found;
        else if (key == "WIDTH") g.width = v, ++found;
        else if (key == "HEIGHT") g.height = v, ++found;
    }
    // A partly filled Geometry is not returned; all four keys must have been seen.
    if (found != 4) return std::nullopt;
    return g;
}

bool screenshot(const std::string& path) {
    return tool("import", {"-window", "root", path}).status == 0;
}

}  // namespace harness
