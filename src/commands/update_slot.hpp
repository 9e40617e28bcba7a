// The one installer download in progress, shared by the update commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace quennet {

struct InstallerDownload {
    std::filesystem::path path;  // the update directory joined with the cleaned name
    std::uint64_t total = 0;     // announced size in bytes; 0 = not announced
    std::uint64_t received = 0;  // decoded bytes appended so far
};

// Registered as managed state at setup, empty until the first begin. The mutex
// is held only inside one command, never across commands.
struct UpdateSlot {
    std::mutex mutex;
    std::optional<InstallerDownload> download;
};

}  // namespace quennet
