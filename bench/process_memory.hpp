// Memory and CPU time of a program's process tree, read from /proc: by role
// (UI process, web process(es), network process, anything else), PSS and the
// pages private to each process (Private_Clean + Private_Dirty), and the
// user + system time of the UI and web processes.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_stats.hpp"

namespace bench {

// The kB of the fields named in `keys`, summed, from the process's smaps_rollup.
inline long rollup_kb(pid_t pid, std::initializer_list<std::string_view> keys) {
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

inline std::string comm_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

enum Role { kUi = 0, kWeb = 1, kNetwork = 2, kOther = 3 };

inline Role role_of_child(pid_t pid) {
    std::string comm = comm_of(pid);
    if (comm.rfind("WebKitWebProces", 0) == 0) return kWeb;
    if (comm.rfind("WebKitNetworkPr", 0) == 0) return kNetwork;
    return kOther;
}

// kB by role.
struct Memory {
    long pss[4] = {};
    long priv[4] = {};
    long pss_total() const { return pss[0] + pss[1] + pss[2] + pss[3]; }
    long priv_total() const { return priv[0] + priv[1] + priv[2] + priv[3]; }
    // The pages private to the UI process and its web process(es).
    long priv_ui_web() const { return priv[kUi] + priv[kWeb]; }
};

inline Memory memory_of(pid_t root) {
    Memory m;
    std::vector<std::pair<pid_t, Role>> todo{{root, kUi}};
    while (!todo.empty()) {
        auto [pid, role] = todo.back();
        todo.pop_back();
        m.pss[role] += rollup_kb(pid, {"Pss:"});
        m.priv[role] += rollup_kb(pid, {"Private_Clean:", "Private_Dirty:"});
        for (pid_t child : children_of(pid)) todo.push_back({child, role_of_child(child)});
    }
    return m;
}

// The sample whose PSS total is the median of `readings`.
inline Memory median_memory(std::vector<Memory> readings) {
    std::sort(readings.begin(), readings.end(),
              [](const Memory& a, const Memory& b) { return a.pss_total() < b.pss_total(); });
    return readings[readings.size() / 2];
}

inline double mb(long kb) { return double(kb) / 1024.0; }

// CPU time (user + system) of a process, in clock ticks.
inline long cpu_ticks(pid_t pid) {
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

// The UI process and its web processes, found once the page has loaded.
struct CpuProbe {
    pid_t ui = 0;
    std::vector<pid_t> web;
    long ui_ticks = 0, web_ticks = 0;  // accumulated over the measured runs
    long units = 0;                    // calls, or whatever the runs count

    static CpuProbe of(pid_t root) {
        CpuProbe p;
        p.ui = root;
        std::vector<pid_t> todo = children_of(root);
        while (!todo.empty()) {
            pid_t pid = todo.back();
            todo.pop_back();
            if (role_of_child(pid) == kWeb) p.web.push_back(pid);
            for (pid_t child : children_of(pid)) todo.push_back(child);
        }
        return p;
    }
    std::pair<long, long> now() const {
        long web_total = 0;
        for (pid_t pid : web) web_total += cpu_ticks(pid);
        return {cpu_ticks(ui), web_total};
    }
    // Runs `work` and counts the CPU time the processes used meanwhile.
    template <class Work>
    auto measure(long count, Work&& work) {
        auto before = now();
        auto result = work();
        auto after = now();
        ui_ticks += after.first - before.first;
        web_ticks += after.second - before.second;
        units += count;
        return result;
    }
    // Microseconds of CPU per unit, UI and web process.
    std::pair<double, double> per_unit_us() const {
        double tick_us = 1e6 / double(sysconf(_SC_CLK_TCK));
        return {double(ui_ticks) * tick_us / double(units), double(web_ticks) * tick_us / double(units)};
    }
};

}  // namespace bench
