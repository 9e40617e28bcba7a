#include <cstdio>
#include <sstream>

#include "model.hpp"

namespace gen {

namespace {

// A C++ string literal; octal escapes cannot run into the next character.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

class Writer {
public:
    // Writes a named array of string views and gives its name.
    std::string strings(const std::vector<std::string>& items) {
        std::string name = "s" + std::to_string(next_++);
        out_ << "constexpr std::array<std::string_view, " << items.size() << "> " << name << "{";
        for (std::size_t i = 0; i < items.size(); ++i) out_ << (i ? ", " : "") << literal(items[i]);
        out_ << "};\n";
        return name;
    }

    std::string key_table(const std::string& label, const std::map<std::string, std::vector<EntryRef>>& keys) {
        std::vector<std::string> entry_names;
        for (const auto& [key, entries] : keys) {
            std::string name = "e" + std::to_string(next_++);
            out_ << "constexpr std::array<EntryData, " << entries.size() << "> " << name << "{{";
            for (std::size_t i = 0; i < entries.size(); ++i)
                out_ << (i ? ", " : "") << "{" << entries[i].grant << ", " << entries[i].origin << "}";
            out_ << "}};\n";
            entry_names.push_back(name);
        }
        std::string name = "k_" + label;
        out_ << "constexpr std::array<KeyData, " << keys.size() << "> " << name << "{{\n";
        std::size_t i = 0;
        for (const auto& [key, entries] : keys) out_ << "    {" << literal(key) << ", " << entry_names[i++] << "},\n";
        out_ << "}};\n";
        return name;
    }

    std::ostringstream& out() { return out_; }

private:
    std::ostringstream out_;
    int next_ = 0;
};

std::string optional_literal(const nlohmann::json& value) {
    return value.is_string() ? literal(value.get<std::string>()) : std::string("std::nullopt");
}

std::string code_name(std::string name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '-') c = '_';
    }
    return name;
}

}  // namespace

std::string emit_source(const Model& model) {
    Writer w;
    auto& o = w.out();
    o << "// Generated from config/ at build time. Do not edit.\n"
         "#include <array>\n\n#include \"main/app_config_data.hpp\"\n\n"
         "namespace quennet::generated {\n\nnamespace {\n\n";

    // Manifests and their permissions.
    std::vector<std::string> manifest_arrays;
    for (const auto& [key, manifest] : model.manifests) {
        std::vector<std::string> lines;
        for (const auto& [id, p] : manifest.permissions) {
            std::string allow = w.strings(p.allow), deny = w.strings(p.deny);
            lines.push_back("{" + literal(id) + ", " + allow + ", " + deny + "}");
        }
        std::string name = "m" + std::to_string(manifest_arrays.size());
        o << "constexpr std::array<PermissionData, " << lines.size() << "> " << name << "{{\n";
        for (const auto& l : lines) o << "    " << l << ",\n";
        o << "}};\n";
        manifest_arrays.push_back(name);
    }
    o << "constexpr std::array<ManifestData, " << model.manifests.size() << "> manifest_list{{\n";
    std::size_t mi = 0;
    for (const auto& [key, manifest] : model.manifests) {
        o << "    {" << literal(key) << ", "
          << (manifest.default_permission ? literal(*manifest.default_permission) : "std::nullopt") << ", "
          << manifest_arrays[mi++] << "},\n";
    }
    o << "}};\n\n";

    // Grants.
    std::vector<std::string> grant_lines;
    for (const auto& g : model.grants) {
        std::string windows = w.strings(g.windows), webviews = w.strings(g.webviews), remote = w.strings(g.remote);
        grant_lines.push_back("{" + windows + ", " + webviews + ", " + remote + "}");
    }
    o << "constexpr std::array<GrantData, " << grant_lines.size() << "> grant_list{{\n";
    for (const auto& l : grant_lines) o << "    " << l << ",\n";
    o << "}};\n\n";

    std::string allowed = w.key_table("allowed", model.allowed);
    std::string denied = w.key_table("denied", model.denied);

    const auto& app = model.app;
    const auto& package = app.at("package");
    std::string product = app.at("product_name").get<std::string>();
    o << "\n}  // namespace\n\n"
      << "const ConfigData config{\n"
      << "    " << literal(product) << ",\n"
      << "    " << literal(app.at("version").get<std::string>()) << ",\n"
      << "    " << literal(app.at("identifier").get<std::string>()) << ",\n"
      << "    " << literal(app.at("frontend_dist").get<std::string>()) << ",\n"
      << "    " << optional_literal(app.value("content_security_policy", nlohmann::json())) << ",\n"
      << "    " << (app.at("global_page_api").get<bool>() ? "true" : "false") << ",\n"
      << "    " << (app.at("identifier_as_app_id").get<bool>() ? "true" : "false") << ",\n"
      << "    " << literal(package.at("authors").get<std::string>()) << ",\n"
      << "    " << literal(package.at("description").get<std::string>()) << ",\n"
      << "    " << literal(code_name(product)) << ",\n"
      << "};\n"
      << "const std::span<const ManifestData> manifests{manifest_list};\n"
      << "const std::span<const GrantData> grants{grant_list};\n"
      << "const std::span<const KeyData> allowed{" << allowed << "};\n"
      << "const std::span<const KeyData> denied{" << denied << "};\n"
      << "const bool has_app_manifest = " << (model.manifests.count(model.app_manifest_key) ? "true" : "false")
      << ";\n\n}  // namespace quennet::generated\n";
    return o.str();
}

}  // namespace gen
