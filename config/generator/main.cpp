// Build-time tool: resolves the application configuration, its permission
// manifest and its access grants into a C++ source.
//
//   quennet_config_gen --app FILE --manifest FILE --core-defaults FILE
//                      --grant FILE... --set NAME=VALUE... --out FILE
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "model.hpp"

namespace {

// Both failures are reported here with the path, so callers only need to turn false into an exit
// code.
bool read_json(const std::string& path, nlohmann::json& out) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "quennet_config_gen: cannot read " << path << "\n";
        return false;
    }
    // With exceptions switched off, bad syntax comes back as a discarded value, which the next
    // check catches.
    out = nlohmann::json::parse(in, nullptr, false);
    if (out.is_discarded()) {
        std::cerr << "quennet_config_gen: " << path << " is not valid JSON\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string app_path, manifest_path, core_path, out_path;
    std::vector<std::string> grant_paths;
    std::map<std::string, std::string> settings;
    // Arguments are taken as flag and value pairs. A --set value is cut at its first "=", so A=b=c
    // gives A the value b=c, and a repeated name keeps the last value. Without any "=" it ends in
    // the unknown-argument branch. Usage errors exit with 2, later failures with 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--app") app_path = value;
        else if (flag == "--manifest") manifest_path = value;
        else if (flag == "--core-defaults") core_path = value;
        else if (flag == "--grant") grant_paths.push_back(value);
        else if (flag == "--out") out_path = value;
        else if (flag == "--set" && value.find('=') != std::string::npos)
            settings[value.substr(0, value.find('='))] = value.substr(value.find('=') + 1);
        else {
            std::cerr << "quennet_config_gen: unknown argument " << flag << "\n";
            return 2;
        }
    }
    if (app_path.empty() || manifest_path.empty() || core_path.empty() || out_path.empty() || grant_paths.empty()) {
        std::cerr << "quennet_config_gen: --app, --manifest, --core-defaults, --grant and --out are required\n";
        return 2;
    }

    nlohmann::json app, manifest, core;
    // Sized up front so that grants[i] belongs to grant_paths[i]; the order of --grant therefore
    // decides the grant indices in the model.
    std::vector<nlohmann::json> grants(grant_paths.size());
    if (!read_json(app_path, app) || !read_json(manifest_path, manifest) || !read_json(core_path, core)) return 1;
    for (std::size_t i = 0; i < grant_paths.size(); ++i)
        if (!read_json(grant_paths[i], grants[i])) return 1;

    gen::Model model;
    // An engaged optional is the error message, so entering this branch means failure.
    if (auto failure = gen::build_model(model, app, manifest, core, grants, settings)) {
        std::cerr << "quennet_config_gen: " << *failure << "\n";
        return 1;
    }
    // The whole text is built before the output is opened, so a failure in emit_source leaves an
    // existing file untouched.
    std::string source;
    try {
        source = gen::emit_source(model);
    } catch (const std::exception& e) {
        std::cerr << "quennet_config_gen: " << e.what() << "\n";
        return 1;
    }
    std::string tmp = out_path + ".tmp";
    {
        // The inner block closes the stream, flushing its buffer, before the rename below moves
        // the file into place.
        std::ofstream out(tmp, std::ios::binary);
        out << source;
        if (!out) {
            std::cerr << "quennet_config_gen: cannot write " << tmp << "\n";
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), out_path.c_str()) != 0) {
        std::cerr << "quennet_config_gen: cannot write " << out_path << "\n";
        return 1;
    }
    return 0;
}
