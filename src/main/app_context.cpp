#include "main/app_context.hpp"

#include <cstdint>

#include "main/app_config_data.hpp"
#include "main/icon.hpp"

namespace embedded {
extern const std::string_view asset_index_html_br;
}

namespace quennet {

namespace {

namespace gen = generated;

wvl::Config make_config() {
    const auto& c = gen::config;
    wvl::Config config;
    config.product_name = std::string(c.product_name);
    config.version = std::string(c.version);
    config.identifier = std::string(c.identifier);
    config.frontend_dist = std::string(c.frontend_dist);
    if (c.content_security_policy) config.content_security_policy = std::string(*c.content_security_policy);
    config.global_page_api = c.global_page_api;
    config.identifier_as_app_id = c.identifier_as_app_id;
    return config;
}

std::map<std::string, wvl::PermissionManifest> make_manifests() {
    std::map<std::string, wvl::PermissionManifest> out;
    for (const auto& m : gen::manifests) {
        wvl::PermissionManifest manifest;
        if (m.default_permission) manifest.default_permission = std::string(*m.default_permission);
        for (const auto& p : m.permissions) {
            wvl::Permission permission{std::string(p.identifier), {}, {}};
            for (auto name : p.allow) permission.allow.emplace_back(name);
            for (auto name : p.deny) permission.deny.emplace_back(name);
            manifest.permissions.emplace(permission.identifier, std::move(permission));
        }
        out.emplace(std::string(m.key), std::move(manifest));
    }
    return out;
}

base::Result<std::vector<wvl::Glob>, std::string> compile_globs(std::span<const std::string_view> patterns) {
    std::vector<wvl::Glob> out;
    for (auto p : patterns) {
        auto glob = wvl::Glob::compile(p);
        if (!glob) return base::err("label pattern \"" + std::string(p) + "\": " + glob.error());
        out.push_back(std::move(*glob));
    }
    return out;
}

// Each entry owns its own compiled patterns.
base::Result<wvl::AccessEntry, std::string> compile_entry(const gen::EntryData& def) {
    const gen::GrantData& grant = gen::grants[def.grant];
    wvl::AccessEntry entry;
    if (def.remote < 0) {
        entry.origin.local = true;
    } else {
        std::string_view source = grant.remote[static_cast<std::size_t>(def.remote)];
        auto pattern = wvl::UrlPattern::compile(source);
        if (!pattern) return base::err("URL pattern \"" + std::string(source) + "\": " + pattern.error());
        entry.origin.remote = std::move(*pattern);
    }
    auto windows = compile_globs(grant.windows);
    if (!windows) return base::err(windows.error());
    auto webviews = compile_globs(grant.webviews);
    if (!webviews) return base::err(webviews.error());
    entry.window_labels = std::move(*windows);
    entry.webview_labels = std::move(*webviews);
    return entry;
}

using EntryMap = std::map<std::string, std::vector<wvl::AccessEntry>, std::less<>>;

base::Result<void, std::string> fill(EntryMap& map, std::span<const gen::KeyData> keys) {
    for (const auto& key : keys) {
        std::vector<wvl::AccessEntry> entries;
        entries.reserve(key.entries.size());
        for (const auto& def : key.entries) {
            auto entry = compile_entry(def);
            if (!entry) return base::err(std::move(entry).error());
            entries.push_back(std::move(*entry));
        }
        map.emplace_hint(map.end(), std::string(key.key), std::move(entries));
    }
    return {};
}

}  // namespace

wvl::Assets local_assets() {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(embedded::asset_index_html_br.data());
    return wvl::Assets({{"/index.html", {bytes, embedded::asset_index_html_br.size()}}});
}

base::Result<wvl::Context, std::string> build_app_context(wvl::Assets assets) {
    wvl::Context context;
    context.config = make_config();

    auto version = wvl::SemVer::parse(gen::config.version);
    if (!version) return base::err("version \"" + std::string(gen::config.version) + "\": " + version.error());
    context.package_info.name = std::string(gen::config.product_name);
    context.package_info.version = std::move(*version);
    context.package_info.authors = gen::config.authors;
    context.package_info.description = gen::config.description;
    context.package_info.code_name = gen::config.code_name;

    context.default_window_icon = default_window_icon();
    context.assets = std::move(assets);
    context.manifests = make_manifests();

    if (auto r = fill(context.access.allowed, gen::allowed); !r) return base::err("access table: " + r.error());
    if (auto r = fill(context.access.denied, gen::denied); !r) return base::err("access table: " + r.error());
    context.access.has_app_manifest = gen::has_app_manifest;
    return context;
}

}  // namespace quennet
