// Pure POSIX path operations behind the path service. Paths are byte
// strings split at '/'; nothing here touches the file system.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wvl::path_ops {

// The last component, trailing slashes ignored: "/a/b/" -> "b"; "/" and ""
// -> "". When `ext` is given and the name ends with it (and is longer),
// it is cut off: ("a/b.txt", ".txt") -> "b".
std::string basename(std::string_view path, std::string_view ext = {});

// Everything before the last component: "/a/b" -> "/a", "/a" -> "/",
// "a" -> ".", "a//b/" -> "a", "/" -> "/", "" -> ".".
std::string dirname(std::string_view path);

// The extension of the last component, without the dot: "a/b.tar.gz" ->
// "gz", "b." -> "" (empty extension), ".bashrc", "b" and ".." -> none.
std::optional<std::string> extname(std::string_view path);

bool is_absolute(std::string_view path);

// Collapses repeated slashes, drops "." and resolves ".." against the
// component before it; ".." above the root stays at the root, ".." at the
// start of a relative path is kept. A trailing slash is kept. "" -> ".".
// "a/./b/../c" -> "a/c", "/../a//" -> "/a/", "../a/.." -> "..".
std::string normalize(std::string_view path);

// The non-empty parts joined with '/', then normalized; none -> ".".
std::string join(std::span<const std::string> parts);

// The absolute path that the parts name, taken from right to left up to the
// first absolute one and else against `cwd`; normalized, with no trailing
// slash: ({"a", "/b", "c/"}, "/w") -> "/b/c", ({"x/.."}, "/w") -> "/w".
std::string resolve(std::span<const std::string> parts, std::string_view cwd);
// The same against the process's current directory; none when that is unknown.
std::optional<std::string> resolve(std::span<const std::string> parts);

// A well-known directory by name, from the environment as `env` gives it
// (absolute values only; relative or empty ones count as unset):
//   "home"    HOME
//   "temp"    TMPDIR, else "/tmp"
//   "data"    XDG_DATA_HOME, else HOME/.local/share
//   "config"  XDG_CONFIG_HOME, else HOME/.config
//   "cache"   XDG_CACHE_HOME, else HOME/.cache
//   "state"   XDG_STATE_HOME, else HOME/.local/state
//   "runtime" XDG_RUNTIME_DIR (no fallback)
// None for another name or when the variables it needs are unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> resolve_directory(std::string_view name, const EnvLookup& env);
// The same from the process environment.
std::optional<std::string> resolve_directory(std::string_view name);

}  // namespace wvl::path_ops
