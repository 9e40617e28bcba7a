#include "path_ops.hpp"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace wvl::path_ops {
namespace {

std::string_view strip_trailing_slashes(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}

}  // namespace

std::string basename(std::string_view path, std::string_view ext) {
    path = strip_trailing_slashes(path);
    if (path == "/") return {};
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == path.npos ? path : path.substr(slash + 1);
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.remove_suffix(ext.size());
    return std::string(name);
}

std::string dirname(std::string_view path) {
    if (path.empty()) return ".";
    path = strip_trailing_slashes(path);
    std::size_t slash = path.rfind('/');
    if (slash == path.npos) return ".";
    std::string_view dir = strip_trailing_slashes(path.substr(0, slash));
    return dir.empty() ? "/" : std::string(dir);
}

std::optional<std::string> extname(std::string_view path) {
    std::string name = basename(path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
    return name.substr(dot + 1);
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
    if (path.empty()) return ".";
    bool absolute = is_absolute(path);
    bool trailing = path.back() == '/';
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == path.npos) slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!kept.empty() && kept.back() != "..") kept.pop_back();
            else if (!absolute) kept.push_back(part);
            continue;
        }
        kept.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out.append(kept[i]);
    }
    if (out.empty()) out.push_back('.');
    if (trailing && out != "/") out += '/';
    return out;
}

std::string join(std::span<const std::string> parts) {
    std::string joined;
    for (const std::string& p : parts) {
        if (p.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += p;
    }
    return normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
    std::string acc;
    for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(acc); ++it) {
        if (it->empty()) continue;
        acc = acc.empty() ? *it : *it + "/" + acc;
    }
    if (!is_absolute(acc)) acc = acc.empty() ? std::string(cwd) : std::string(cwd) + "/" + acc;
    std::string out = normalize(acc);
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::optional<std::string> resolve(std::span<const std::string> parts) {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return std::nullopt;
    std::string here(cwd);
    std::free(cwd);
    return resolve(parts, here);
}

std::optional<std::string> resolve_directory(std::string_view name, const EnvLookup& env) {
    auto var = [&](std::string_view n) -> std::optional<std::string> {
        auto v = env(n);
        if (!v || !is_absolute(*v)) return std::nullopt;
        return v;
    };
    auto xdg = [&](std::string_view n, std::string_view under_home) -> std::optional<std::string> {
        if (auto v = var(n)) return v;
        if (auto home = var("HOME")) return join(std::vector<std::string>{*home, std::string(under_home)});
        return std::nullopt;
    };
    if (name == "home") return var("HOME");
    if (name == "temp") return var("TMPDIR").value_or("/tmp");
    if (name == "data") return xdg("XDG_DATA_HOME", ".local/share");
    if (name == "config") return xdg("XDG_CONFIG_HOME", ".config");
    if (name == "cache") return xdg("XDG_CACHE_HOME", ".cache");
    if (name == "state") return xdg("XDG_STATE_HOME", ".local/state");
    if (name == "runtime") return var("XDG_RUNTIME_DIR");
    return std::nullopt;
}

std::optional<std::string> resolve_directory(std::string_view name) {
    return resolve_directory(name, [](std::string_view n) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(n).c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    });
}

}  // namespace wvl::path_ops
