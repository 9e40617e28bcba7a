/*
 * Tries the directory itself first and climbs to its parents only on ENOENT, so a directory that
 * is already there costs one mkdir and one stat.
 */
#include "make_dirs.hpp"

#include <errno.h>
#include <sys/stat.h>

namespace signin::detail {
namespace {

bool is_dir(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int make_dirs(const std::filesystem::path& dir) {
    if (dir.empty()) return 0;
    if (::mkdir(dir.c_str(), 0777) == 0) return 0;
    int e = errno;
    if (is_dir(dir)) return 0;
    if (e != ENOENT) return e;
    const auto parent = dir.parent_path();
    if (parent.empty() || parent == dir) return e;
    if (int pe = make_dirs(parent); pe != 0) return pe;
    if (::mkdir(dir.c_str(), 0777) == 0) return 0;
    e = errno;
    // Someone else may have created it since the first try, which still counts as success.
    return is_dir(dir) ? 0 : e;
}

}  // namespace signin::detail
