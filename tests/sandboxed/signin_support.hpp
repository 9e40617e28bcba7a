// Shared by the sign-in tests: the real secret-store item, the stand-in's
// scripted platform API and the "[pelko-signin] " lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/harness.hpp"
#include "shared_signin/record.hpp"
#include "signin/store.hpp"
#include "shared_signin/vault.hpp"

namespace signin_test {

using nlohmann::json;

inline shared_signin::SharedStore store_for(const std::filesystem::path& dir) {
    return quennet::desktop_signin::make_shared_store(dir);
}

// Stores a fresh record and gives its text.
inline std::string seed_record(const shared_signin::SharedStore& store, const std::string& user, const std::string& token) {
    auto record = shared_signin::SharedRecord::create(user, token);
    EXPECT_TRUE(record) << user << " / " << token;
    if (!record) return {};
    std::string text = record->to_json();
    EXPECT_TRUE(shared_signin::vault_write(store, text));
    return text;
}

// The item's secret; none when there is no item.
inline std::optional<std::string> stored_text(const shared_signin::SharedStore& store) {
    auto text = shared_signin::vault_read_text(store);
    EXPECT_TRUE(text) << text.error();
    return text ? *text : std::nullopt;
}

inline void clear_record(const shared_signin::SharedStore& store) { ASSERT_TRUE(shared_signin::vault_delete(store)); }

inline json reply(int status, const std::string& body = "") { return {{"status", status}, {"body", body}}; }
inline json ok(const json& body) { return reply(200, body.dump()); }
inline json session(const std::string& user, const std::string& refresh) {
    return ok({{"user", {{"id", user}}}, {"token", "access-after-redeem"}, {"refreshToken", refresh}});
}

// The POST requests under /api/ that reached the stand-in, oldest first.
inline json api_posts() {
    json out = json::array();
    for (const auto& r : harness::Standin::api_requests())
        if (r.at("method") == "POST") out.push_back(r);
    return out;
}
inline std::vector<std::string> api_post_paths() {
    std::vector<std::string> out;
    for (const auto& r : api_posts()) out.push_back(r.at("path"));
    return out;
}

// The sign-in lines of a standard error text, without their prefix.
inline std::vector<std::string> signin_lines(const std::string& err) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < err.size()) {
        std::size_t end = err.find('\n', pos);
        if (end == std::string::npos) break;  // a partial line is not a line yet
        std::string line = err.substr(pos, end - pos);
        constexpr std::string_view prefix = "[pelko-signin] ";
        if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
        pos = end + 1;
    }
    return out;
}

// Makes the device lock look held by a live holder (a fresh lock file).
inline void hold_lock_file(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "device.lock") << "1\n";
}

inline void write_marker(const std::filesystem::path& dir, long long value) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "signed-out-at") << value << "\n";
}

// A page that sets a cookie, runs `steps` ([command, args] pairs) one after
// the other, reports each answer as "step" {i, href, cookie, ok | err} and then goes
// to `next`. Loaded again (after a reset of the window), it only reports
// "landing" with its address and cookies.
inline std::string steps_page(const json& steps, const std::string& next = "") {
    std::string page = R"HTML(<!doctype html>
<html><head><script src="/__standin/report.js"></script></head><body><script>
(async function () {
  var here = location.origin + location.pathname;
  var seen = await (await fetch("/__standin/reports")).json();
  if (seen.some(function (r) { return r.name === "started" && r.url.indexOf(here) === 0; }))
    return pqReport("landing", {href: location.href, cookie: document.cookie});
  await fetch("/__standin/setcookie?name=c&value=1");
  await pqReport("started", {href: location.href, cookie: document.cookie});
  var steps = @STEPS@;
  for (var i = 0; i < steps.length; i++) {
    var r = {i: i, href: location.href, cookie: document.cookie};
    try { r.ok = await window.__WVL__.core.invoke(steps[i][0], steps[i][1]); }
    catch (e) { r.err = String(e); }
    await pqReport("step", r);
  }
  var next = @NEXT@;
  if (next) location.href = next;
})();
</script></body></html>
)HTML";
    page.replace(page.find("@STEPS@"), 7, steps.dump());
    page.replace(page.find("@NEXT@"), 6, json(next).dump());
    return page;
}

// A page that reports only where it is and its cookies.
inline constexpr std::string_view kLandingPage = R"HTML(<!doctype html>
<html><head><script src="/__standin/report.js"></script></head><body><script>
pqReport("landing", {href: location.href, cookie: document.cookie});
</script></body></html>
)HTML";

// The "started" report of the page at `href`: its cookies once set.
inline std::optional<json> started_report(const std::string& href) {
    for (const auto& r : harness::Standin::reports())
        if (r.at("name") == "started" && r.at("data").at("href") == href) return r.at("data");
    return std::nullopt;
}

// The "step" reports of the pages whose address begins with `prefix`, in order.
inline json step_answers(const std::string& prefix) {
    json out = json::array();
    for (const auto& r : harness::Standin::reports()) {
        if (r.at("name") != "step" || !r.at("data").at("href").get<std::string>().starts_with(prefix)) continue;
        json a = r.at("data");
        a.erase("i");
        a.erase("href");
        a.erase("cookie");
        out.push_back(a);
    }
    return out;
}

inline bool wait_steps(const std::string& prefix, std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (step_answers(prefix).size() < n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace signin_test
