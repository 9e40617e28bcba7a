// Page access control: window-label globs, URL patterns and the table that
// decides which page may call which command.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "weburl/url.hpp"

namespace wvl {

// A glob over a whole label: '*' matches any run of characters (also empty).
// Matching is case-sensitive and byte-wise.
class Glob {
public:
    static base::Result<Glob, std::string> compile(std::string_view pattern);
    bool matches(std::string_view text) const;
    const std::string& source() const { return source_; }

private:
    std::string source_;
    std::vector<std::string> parts_;  // non-empty literal runs between '*'
    bool has_star_ = false;           // without one, parts_ holds the whole pattern
    bool leading_star_ = false;
    bool trailing_star_ = false;
};

// The constructor-string form of a URL pattern, compiled once. A pattern that
// gives no path (or "/") matches every path; one that gives no query or
// fragment matches every query and fragment; one that gives no port matches
// only the scheme's default port. In a hostname, `*` stands for one or more
// whole labels. Groups, regular expressions and modifiers are refused.
// matches() compares against the parsed address and never parses again.
class UrlPattern {
public:
    static base::Result<UrlPattern, std::string> compile(std::string_view constructor_string);
    bool matches(const weburl::Url& url) const;
    const std::string& source() const { return source_; }

    struct Impl;
    UrlPattern(const UrlPattern&);
    UrlPattern(UrlPattern&&) noexcept;
    UrlPattern& operator=(UrlPattern);
    ~UrlPattern();

private:
    UrlPattern() = default;
    std::string source_;
    std::unique_ptr<Impl> impl_;
};

struct AccessOrigin {
    bool local = false;                 // the layer's compiled-in pages
    std::optional<UrlPattern> remote;   // set when !local
};

struct AccessEntry {
    AccessOrigin origin;
    std::vector<Glob> window_labels;
    std::vector<Glob> webview_labels;
    std::optional<std::uint64_t> scope_key;
};

// Where the calling page is: local content, or a remote address.
struct PageOrigin {
    bool local = false;
    const weburl::Url* url = nullptr;  // remote pages only
};

struct AccessTable {
    std::map<std::string, std::vector<AccessEntry>, std::less<>> allowed;
    std::map<std::string, std::vector<AccessEntry>, std::less<>> denied;
    std::map<std::uint64_t, nlohmann::json> command_scopes;
    std::vector<nlohmann::json> global_scopes;
    // Set when the application carries a manifest for its own commands; then
    // its own commands are checked like plugin commands, also from local pages.
    bool has_app_manifest = false;

    // The entries that let this call through; empty means refused. A denied
    // entry that matches the call refuses it; then the key is looked up in
    // `allowed` byte for byte and the entries whose origin and labels match
    // are kept. Without an app manifest, the application's own commands
    // (keys not starting with "plugin:") from local pages pass unchecked,
    // with one local entry that has no labels. No allocation but the result.
    std::vector<const AccessEntry*> check(std::string_view key, std::string_view window_label,
                                          std::string_view webview_label, const PageOrigin& page) const;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct PermissionManifest {
    std::optional<std::string> default_permission;
    std::map<std::string, Permission> permissions;  // by identifier
};

}  // namespace wvl
