// What the configuration files resolve to, ready to be written out as C++.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace gen {

struct Permission {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct Manifest {
    std::optional<std::string> default_permission;
    std::map<std::string, Permission> permissions;
};

// One resolved grant: where it applies and the origins it admits.
struct Grant {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = false;
    std::vector<std::string> remote;
};

// An entry of the table: origin `origin` (-1: local content) of grant `grant`.
struct EntryRef {
    int grant = 0;
    int origin = -1;
};

struct Model {
    nlohmann::json app;                       // config/app.json, settings filled in
    std::string app_manifest_key;             // the manifest of the application's own commands
    std::map<std::string, Manifest> manifests;
    std::vector<Grant> grants;
    std::map<std::string, std::vector<EntryRef>> allowed;  // byte order
    std::map<std::string, std::vector<EntryRef>> denied;
};

// Replaces every ${name} with its setting; fails on an unknown name.
std::string substitute(const std::string& text, const std::map<std::string, std::string>& settings);

// Reads the files and resolves the grants. Fails with a message.
std::optional<std::string> build_model(Model& model, const nlohmann::json& app,
                                       const nlohmann::json& app_manifest,
                                       const nlohmann::json& core_defaults,
                                       const std::vector<nlohmann::json>& grants,
                                       const std::map<std::string, std::string>& settings);

// The C++ source that defines the generated configuration.
std::string emit_source(const Model& model);

}  // namespace gen
