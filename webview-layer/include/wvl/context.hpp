// The compiled application context that an application is built from.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "wvl/acl.hpp"

namespace wvl {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;    // empty: no pre-release part
    std::string build;  // empty: no build metadata
    static base::Result<SemVer, std::string> parse(std::string_view text);
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string frontend_dist;
    std::optional<std::string> content_security_policy;
    bool global_page_api = false;        // add the page-API script to every page
    bool identifier_as_app_id = false;   // off: every start is its own instance
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view code_name;  // the product name in lower case, "_" for "-"
};

// 8-bit RGBA pixels, rows top to bottom, referenced in place.
struct Icon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Compiled-in files by path, stored brotli-compressed.
class Assets {
public:
    struct Entry {
        std::string_view path;                 // "/index.html"
        std::span<const std::uint8_t> brotli;  // compressed bytes, in place
    };
    Assets() = default;
    explicit Assets(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    // The decompressed file, or none when the path is unknown.
    std::optional<std::string> get(std::string_view path) const;
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<std::string> global_csp_hashes;
    std::map<std::string, std::vector<std::string>> page_csp_hashes;

private:
    std::vector<Entry> entries_;
};

struct Context {
    Config config;
    PackageInfo package_info;
    Icon default_window_icon;
    Assets assets;
    std::map<std::string, PermissionManifest> manifests;
    AccessTable access;
};

// The layer's own page-API script (defines the page global, see README).
std::string_view page_api_script();

}  // namespace wvl
