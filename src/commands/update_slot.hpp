// The one installer download in progress, shared by the update commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/safe_dir.hpp"

namespace quennet {

struct InstallerDownload {
    std::filesystem::path path;  // the update directory joined with the cleaned name
    std::uint64_t total = 0;     // announced size in bytes; 0 = not announced
    std::uint64_t received = 0;  // decoded bytes appended so far
    // The checked update folder that holds the file, and the file's name in
    // it: every later open goes through the folder, never through `path`.
    std::shared_ptr<const base::SafeDir> folder;
    std::string name;
    bool started = false;  // the installer runs: no more pieces
};

// Registered as managed state at setup, empty until the first begin. The mutex
// is held only inside one command, never across commands.
struct UpdateSlot {
    std::mutex mutex;
    std::optional<InstallerDownload> download;
};

}  // namespace quennet
