// The application configuration and access grants as resolved at build time
// from the files in config/ (the definitions are generated).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quennet::generated {

struct ConfigData {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view frontend_dist;
    std::optional<std::string_view> content_security_policy;
    bool global_page_api;
    bool identifier_as_app_id;
    std::string_view authors;
    std::string_view description;
    std::string_view code_name;  // the product name in lower case, "_" for "-"
};

struct PermissionData {
    std::string_view identifier;
    std::span<const std::string_view> allow;
    std::span<const std::string_view> deny;
};

struct ManifestData {
    std::string_view key;
    std::optional<std::string_view> default_permission;
    std::span<const PermissionData> permissions;  // by identifier
};

// Where a grant applies and which origins it admits.
struct GrantData {
    std::span<const std::string_view> windows;   // label globs
    std::span<const std::string_view> webviews;  // label globs
    std::span<const std::string_view> remote;    // URL patterns
};

// One entry of a key: the grant's local origin (remote < 0) or one of its remote patterns.
struct EntryData {
    std::uint16_t grant;
    std::int16_t remote;
};

struct KeyData {
    std::string_view key;
    std::span<const EntryData> entries;
};

extern const ConfigData config;
extern const std::span<const ManifestData> manifests;
extern const std::span<const GrantData> grants;
extern const std::span<const KeyData> allowed;  // byte order of the keys
extern const std::span<const KeyData> denied;
// Set when the configuration has a manifest for the application's own commands.
extern const bool has_app_manifest;

}  // namespace quennet::generated
