// Shared by the sign-in tests: the real secret-store item, the stand-in's
// scripted platform API and the "[pelko-signin] " lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/harness.hpp"
#include "signin/record.hpp"
#include "signin/store.hpp"
#include "signin/vault.hpp"

namespace signin_test {

using nlohmann::json;

inline signin::SharedStore store_for(const std::filesystem::path& dir) {
    return quennet::desktop_signin::make_shared_store(dir);
}

// Stores a fresh record and gives its text.
inline std::string seed_record(const signin::SharedStore& store, const std::string& user, const std::string& token) {
    auto record = signin::SharedRecord::create(user, token);
    EXPECT_TRUE(record) << user << " / " << token;
    if (!record) return {};
    std::string text = record->to_json();
    EXPECT_TRUE(signin::vault_write(store, text));
    return text;
}

// The item's secret; none when there is no item.
inline std::optional<std::string> stored_text(const signin::SharedStore& store) {
    auto text = signin::vault_read_text(store);
    EXPECT_TRUE(text) << text.error();
    return text ? *text : std::nullopt;
}

inline void clear_record(const signin::SharedStore& store) { ASSERT_TRUE(signin::vault_delete(store)); }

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

}  // namespace signin_test
