// Access-check benchmark: AccessTable::check against the program's real
// generated table (build_app_context), for calls it lets through and calls
// it refuses, as the command bridge makes them (window and web-view label
// both the window's label; remote pages as an address parsed beforehand).
//
//   bench_acl_check [--rounds N] [--calls N]
//
// Each round times --calls checks of every case in a row with steady_clock
// (the order of the cases rotates from round to round) and divides by the
// count; the first rounds are a warm-up and are not counted. It prints, per
// case, the median and the 99th percentile of those per-call times over the
// rounds. For comparison it also times what the bridge does for a remote page
// on every call: parse the web view's address, then check.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "build_settings.hpp"
#include "main/app_context.hpp"
#include "weburl/url.hpp"
#include "wvl/acl.hpp"

#include "bench_stats.hpp"
#include "options.hpp"

using bench::percentile;

namespace {

struct Case {
    std::string name;
    std::string key;
    std::string label;
    std::string url;  // empty: local content
    bool parse_each_call = false;
    bool expect_allowed = false;
    weburl::Url parsed;
    std::vector<double> ns_per_call;
};

volatile std::size_t g_sink = 0;

}  // namespace

int main(int argc, char** argv) {
    int rounds = 300, calls = 10000, warmup_rounds = 10;
    bench::read_options(argc, argv, {{"--rounds", &rounds}, {"--calls", &calls}},
                        "usage: bench_acl_check [--rounds N] [--calls N]\n");

    auto context = quennet::build_app_context(quennet::local_assets());
    if (!context) {
        std::fprintf(stderr, "bench_acl_check: %s\n", context.error().c_str());
        return 1;
    }
    const wvl::AccessTable& table = context->access;

    const std::string web_host(settings::web_host), other(settings::other_site), maker(settings::maker_domain);
    const std::string panel = "https://" + web_host + "/app/quennet/a?x=1#top";
    std::vector<Case> cases = {
        {"local page, framework key", "plugin:window|is_maximized", "main", "", false, true},
        {"local page, program key", "pelko_app_ready", "main", "", false, true},
        {"panel page, program key", "pelko_app_ready", "main", panel, false, true},
        {"panel page, framework key", "plugin:app|name", "main", panel, false, true},
        {"other site, tts key", "tts_speak", "pelko-battle-7", "https://" + other + "/", false, true},
        {"deep subdomain, program key", "pelko_window_ctl", "private-1", "https://a.b.c." + maker + "/x", false,
         true},
        {"refused: http panel page", "pelko_app_ready", "main", "http://" + web_host + "/app/quennet/a", false,
         false},
        {"refused: foreign host", "pelko_app_ready", "main", "https://elsewhere.example/", false, false},
        {"refused: bare maker's domain", "pelko_app_ready", "main", "https://" + maker + "/", false, false},
        {"refused: other window label", "pelko_app_ready", "settings", panel, false, false},
        {"refused: key not in the table", "plugin:window|set_size", "main", panel, false, false},
        {"refused: unknown name", "no_such_command", "main", panel, false, false},
        {"bridge: parse address + check", "pelko_app_ready", "main", panel, true, true},
    };
    for (Case& c : cases) {
        if (c.url.empty()) continue;
        auto url = weburl::parse(c.url);
        if (!url) {
            std::fprintf(stderr, "bench_acl_check: %s: %s\n", c.url.c_str(), url.error().c_str());
            return 1;
        }
        c.parsed = std::move(*url);
    }

    auto run = [&](const Case& c) -> std::size_t {
        if (c.parse_each_call) {
            auto url = weburl::parse(c.url);
            if (!url) return 0;
            return table.check(c.key, c.label, c.label, wvl::PageOrigin{false, &*url}).size();
        }
        wvl::PageOrigin page = c.url.empty() ? wvl::PageOrigin{true, nullptr} : wvl::PageOrigin{false, &c.parsed};
        return table.check(c.key, c.label, c.label, page).size();
    };

    // The cases must come out as the table says before anything is timed.
    for (const Case& c : cases) {
        bool allowed = run(c) > 0;
        if (allowed != c.expect_allowed) {
            std::fprintf(stderr, "bench_acl_check: \"%s\" was %s, expected %s\n", c.name.c_str(),
                         allowed ? "allowed" : "refused", c.expect_allowed ? "allowed" : "refused");
            return 1;
        }
    }

    for (int r = 0; r < warmup_rounds + rounds; ++r) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            Case& c = cases[(k + std::size_t(r)) % cases.size()];
            std::size_t sink = 0;
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < calls; ++i) sink += run(c);
            auto t1 = std::chrono::steady_clock::now();
            g_sink = g_sink + sink;
            if (r >= warmup_rounds)
                c.ns_per_call.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / calls);
        }
    }

    std::printf("AccessTable::check on the program's generated table (%zu allowed keys, %zu denied keys)\n",
                table.allowed.size(), table.denied.size());
    std::printf("machine: %u cores; %d rounds of %d calls per case after %d warm-up rounds; ns per call:\n",
                std::thread::hardware_concurrency(), rounds, calls, warmup_rounds);
    std::printf("  %-32s %-28s %9s %9s\n", "case", "key", "median", "p99");
    double worst = 0;
    for (const Case& c : cases) {
        double med = percentile(c.ns_per_call, 50), p99 = percentile(c.ns_per_call, 99);
        if (!c.parse_each_call) worst = std::max(worst, p99);
        std::printf("  %-32s %-28s %9.1f %9.1f\n", c.name.c_str(), c.key.c_str(), med, p99);
    }
    std::printf("worst p99 of the check alone: %.1f ns per call (goal: under 1000 ns)\n", worst);
    return 0;
}
