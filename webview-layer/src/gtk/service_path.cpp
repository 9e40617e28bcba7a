// The "path" service: POSIX path arithmetic for pages, and the well-known
// directories. Nothing here touches the file system.
//
// Arguments and answers (a string unless said otherwise):
//   basename          {path, ext?}   last component; `ext` cut off when it ends the name
//   dirname           {path}
//   extname           {path}         extension without the dot; error when there is none
//   is_absolute       {path}         -> boolean
//   join              {paths: [string]}
//   normalize         {path}
//   resolve           {paths: [string]}  absolute, against the current directory
//   resolve_directory {directory, path?}  `directory` is one of "home", "temp",
//                     "data", "config", "cache", "state", "runtime"; `path`
//                     is joined under it
#include <algorithm>
#include <iterator>

#include "path_ops.hpp"
#include "service_args.hpp"
#include "services.hpp"

namespace wvl::detail {

namespace {

// Reads `path` and answers fn(path).
template <auto Fn>
void on_path(ServiceCall& c) {
    auto path = read_string(c.args, c.command, "path");
    if (!path) return c.call.reject(path.error());
    c.call.resolve(Fn(*path));
}

std::string dirname_of(std::string_view p) { return path_ops::dirname(p); }
std::string normalize_of(std::string_view p) { return path_ops::normalize(p); }
bool is_absolute_of(std::string_view p) { return path_ops::is_absolute(p); }

void basename(ServiceCall& c) {
    auto path = read_string(c.args, c.command, "path");
    if (!path) return c.call.reject(path.error());
    auto ext = read_opt_string(c.args, c.command, "ext");
    if (!ext) return c.call.reject(ext.error());
    c.call.resolve(path_ops::basename(*path, ext->value_or("")));
}

void extname(ServiceCall& c) {
    auto path = read_string(c.args, c.command, "path");
    if (!path) return c.call.reject(path.error());
    auto ext = path_ops::extname(*path);
    if (!ext) return c.call.reject("the path has no extension");
    c.call.resolve(*ext);
}

void join(ServiceCall& c) {
    auto paths = read_string_list(c.args, c.command, "paths");
    if (!paths) return c.call.reject(paths.error());
    c.call.resolve(path_ops::join(*paths));
}

void resolve(ServiceCall& c) {
    auto paths = read_string_list(c.args, c.command, "paths");
    if (!paths) return c.call.reject(paths.error());
    auto out = path_ops::resolve(*paths);
    if (!out) return c.call.reject("the current directory is unknown");
    c.call.resolve(*out);
}

void resolve_directory(ServiceCall& c) {
    auto name = read_string(c.args, c.command, "directory");
    if (!name) return c.call.reject(name.error());
    auto path = read_opt_string(c.args, c.command, "path");
    if (!path) return c.call.reject(path.error());
    static constexpr std::string_view kNames[] = {"home", "temp", "data", "config", "cache", "state", "runtime"};
    if (std::find(std::begin(kNames), std::end(kNames), *name) == std::end(kNames))
        return c.call.reject("unknown directory `" + std::string(*name) + "`");
    auto dir = path_ops::resolve_directory(*name);
    if (!dir) return c.call.reject("the " + std::string(*name) + " directory is not set in this environment");
    if (!*path || (*path)->empty()) return c.call.resolve(*dir);
    c.call.resolve(path_ops::join(std::vector<std::string>{*dir, **path}));
}

}  // namespace

Service path_service() {
    return {"path",
            {
                {"basename", basename},
                {"dirname", on_path<dirname_of>},
                {"extname", extname},
                {"is_absolute", on_path<is_absolute_of>},
                {"join", join},
                {"normalize", on_path<normalize_of>},
                {"resolve", resolve},
                {"resolve_directory", resolve_directory},
            }};
}

}  // namespace wvl::detail
