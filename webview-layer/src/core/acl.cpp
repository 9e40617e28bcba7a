// The access check: which page may call which command.
#include "wvl/acl.hpp"

namespace wvl {
namespace {

bool origin_matches(const AccessOrigin& origin, const PageOrigin& page) {
    if (origin.local || page.local) return origin.local && page.local;
    return origin.remote && page.url && origin.remote->matches(*page.url);
}

bool any_matches(const std::vector<Glob>& globs, std::string_view label) {
    for (const Glob& g : globs)
        if (g.matches(label)) return true;
    return false;
}

bool entry_matches(const AccessEntry& e, std::string_view window_label, std::string_view webview_label,
                   const PageOrigin& page) {
    return (any_matches(e.webview_labels, webview_label) || any_matches(e.window_labels, window_label)) &&
           origin_matches(e.origin, page);
}

// What a call that skips the table travels with: local, no labels, no scope.
const AccessEntry& unchecked_pass() {
    static const AccessEntry entry{AccessOrigin{true, std::nullopt}, {}, {}, std::nullopt};
    return entry;
}

}  // namespace

std::vector<const AccessEntry*> AccessTable::check(std::string_view key, std::string_view window_label,
                                                   std::string_view webview_label, const PageOrigin& page) const {
    std::vector<const AccessEntry*> out;
    // Without a manifest of its own, the application's commands are trusted
    // from its own pages; plugin commands are always checked.
    if (!has_app_manifest && page.local && !key.starts_with("plugin:")) {
        out.push_back(&unchecked_pass());
        return out;
    }
    if (auto d = denied.find(key); d != denied.end())
        for (const AccessEntry& e : d->second)
            if (entry_matches(e, window_label, webview_label, page)) return out;

    auto a = allowed.find(key);
    if (a == allowed.end()) return out;
    for (const AccessEntry& e : a->second) {
        if (!entry_matches(e, window_label, webview_label, page)) continue;
        if (out.empty()) out.reserve(a->second.size());
        out.push_back(&e);
    }
    return out;
}

}  // namespace wvl
