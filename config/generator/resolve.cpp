/*
 * Turns the parsed JSON files into the model that the emitter writes out. Settings are filled into
 * the application configuration and the grants first, then permission manifests are built for the
 * application's commands and for the core plugins. Each grant's permission names are looked up in
 * those manifests, and the commands found there become keys of the allowed and denied tables.
 * Table entries refer to grants and remote origins by index, so those lists must keep their order.
 * Helpers report errors by throwing, and build_model turns the exception into a returned message.
 */
#include <algorithm>
#include <stdexcept>

#include "model.hpp"

namespace gen {

// Works in one pass from left to right, and inserted values are not scanned again, so a setting
// that itself contains ${...} stays literal. With x set to 1, "a${x}b" has open 1 and close 4,
// copies "a", adds "1", and goes on at 5 with "b".
std::string substitute(const std::string& text, const std::map<std::string, std::string>& settings) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t open = text.find("${", pos);
        if (open == std::string::npos) break;
        std::size_t close = text.find('}', open);
        if (close == std::string::npos) throw std::runtime_error("unclosed ${ in \"" + text + "\"");
        std::string name = text.substr(open + 2, close - open - 2);
        auto it = settings.find(name);
        if (it == settings.end()) throw std::runtime_error("unknown setting ${" + name + "}");
        out += text.substr(pos, open - pos);
        out += it->second;
        pos = close + 1;
    }
    return out + text.substr(pos);
}

namespace {

// Recurses through arrays and objects, replacing string values only; object keys, numbers,
// booleans and nulls stay as they are.
nlohmann::json substitute_all(const nlohmann::json& value, const std::map<std::string, std::string>& settings) {
    if (value.is_string()) return substitute(value.get<std::string>(), settings);
    if (value.is_array() || value.is_object()) {
        nlohmann::json out = value;
        for (auto& item : out) item = substitute_all(item, settings);
        return out;
    }
    return value;
}

std::string kebab(std::string name) {
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// allow-K / deny-K for every own command.
Manifest app_manifest(const nlohmann::json& file) {
    Manifest m;
    for (const auto& c : file.at("commands")) {
        std::string name = c.get<std::string>();
        std::string k = kebab(name);
        // The permission name is in kebab form but its list holds the command as written:
        // open_file gives allow-open-file, which allows open_file. Names that differ only in "_"
        // and "-" collide here and count as listed twice.
        if (!m.permissions.emplace("allow-" + k, Permission{{name}, {}}).second ||
            !m.permissions.emplace("deny-" + k, Permission{{}, {name}}).second)
            throw std::runtime_error("command listed twice: " + name);
    }
    return m;
}

// A core plugin's default set: its commands, keyed as "plugin:NAME|COMMAND".
Manifest core_manifest(const std::string& plugin, const nlohmann::json& commands) {
    Manifest m;
    m.default_permission = "default";
    Permission p;
    for (const auto& c : commands) p.allow.push_back("plugin:" + plugin + "|" + c.get<std::string>());
    m.permissions.emplace("default", std::move(p));
    return m;
}

// "allow-x" names a permission of the application's manifest; "plugin:set" one
// of a core plugin's.
const Permission& find_permission(const Model& model, const std::string& app_key, const std::string& id) {
    // Only the first colon splits, so "a:b:c" means permission "b:c" of manifest "a". The result
    // refers into the model's map and stays valid only while that manifest entry exists.
    std::string manifest = app_key, name = id;
    if (auto colon = id.find(':'); colon != std::string::npos) {
        manifest = id.substr(0, colon);
        name = id.substr(colon + 1);
    }
    auto m = model.manifests.find(manifest);
    if (m == model.manifests.end()) throw std::runtime_error("no permission manifest for " + id);
    auto p = m->second.permissions.find(name);
    if (p == m->second.permissions.end()) throw std::runtime_error("unknown permission " + id);
    return p->second;
}

// A grant gives a key its entries once, however many of its permissions name it.
void add_entries(std::vector<EntryRef>& list, const std::vector<EntryRef>& entries) {
    if (entries.empty()) return;
    // The new entries all belong to one grant, so comparing with the first is enough.
    for (const auto& e : list)
        if (e.grant == entries.front().grant) return;
    list.insert(list.end(), entries.begin(), entries.end());
}

}  // namespace

std::optional<std::string> build_model(Model& model, const nlohmann::json& app,
                                       const nlohmann::json& app_manifest_file,
                                       const nlohmann::json& core_defaults,
                                       const std::vector<nlohmann::json>& grants,
                                       const std::map<std::string, std::string>& settings) {
    try {
        // The model is filled in place, so after a failure it may be half built and must not be
        // used.
        model.app = substitute_all(app, settings);
        std::string app_key = app_manifest_file.at("manifest").get<std::string>();
        model.app_manifest_key = app_key;
        model.manifests.emplace(app_key, app_manifest(app_manifest_file));
        for (const auto& [plugin, commands] : core_defaults.items())
            model.manifests.emplace(plugin, core_manifest(plugin, commands));

        for (const auto& raw : grants) {
            nlohmann::json g = substitute_all(raw, settings);
            Grant grant;
            // A grant must have "windows" and "permissions"; the other fields fall back to empty
            // or false.
            grant.windows = g.at("windows").get<std::vector<std::string>>();
            grant.webviews = g.value("webviews", std::vector<std::string>{});
            grant.local = g.value("local", false);
            grant.remote = g.value("remote", std::vector<std::string>{});
            int index = static_cast<int>(model.grants.size());
            std::vector<EntryRef> entries;
            // A local grant with two remote origins at index 3 gives {3,-1}, {3,0} and {3,1}. This
            // has to happen before the grant is moved into the model below.
            if (grant.local) entries.push_back({index, -1});
            for (int i = 0; i < static_cast<int>(grant.remote.size()); ++i) entries.push_back({index, i});
            model.grants.push_back(std::move(grant));

            for (const auto& id : g.at("permissions")) {
                const Permission& p = find_permission(model, app_key, id.get<std::string>());
                // Indexing creates the key even when the grant has no origins, leaving it with an
                // empty list.
                for (const auto& key : p.allow) add_entries(model.allowed[key], entries);
                for (const auto& key : p.deny) add_entries(model.denied[key], entries);
            }
        }
    } catch (const std::exception& e) {
        // JSON type errors and missing fields arrive here too, since the library's exceptions
        // derive from std::exception.
        return std::string(e.what());
    }
    return std::nullopt;
}

}  // namespace gen
