// Creating a directory with its parents (internal).
#pragma once

#include <filesystem>

namespace signin::detail {

// Creates `dir` and every missing parent with mode 0777 before the
// file-creation mask. An existing directory is no failure. Gives 0 or errno.
int make_dirs(const std::filesystem::path& dir);

}  // namespace signin::detail
