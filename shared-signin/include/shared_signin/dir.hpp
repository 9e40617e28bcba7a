// The per-user sign-in directory and its signed-out-at marker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace shared_signin {

// The sign-in directory: $PELKO_SIGNIN_DIR when set and not empty, else
// "pelko-signin-XXXXXXXX" (a hash of $HOME) under $XDG_RUNTIME_DIR or the
// temporary directory. Nothing is created here.
std::filesystem::path signin_dir();

// The value of the marker file "signed-out-at" in `dir`; 0 when it is
// missing, unreadable or not a signed 64-bit decimal number, and when `dir`
// is not a safe folder of ours (see base/safe_dir.hpp) or the marker is not
// a regular file.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// Raises the marker to the greater of the clock and its old value plus 1.
// `dir` is created when missing (0700) and must be a safe folder of ours; the
// new text replaces the old at once (written beside it, then renamed), so a
// reader never sees an empty or partial marker. Failures are silent.
void write_signed_out_at(const std::filesystem::path& dir);

// Hooks of a writer that must know its own marker before anyone else can
// read it: `claim` gets the value right before it appears in the folder,
// `unclaim` the same value when it could not be written after all.
struct MarkerClaim {
    std::function<void(std::int64_t)> claim;
    std::function<void(std::int64_t)> unclaim;
};

// The same, with the hooks; gives the value written, none on failure.
std::optional<std::int64_t> write_signed_out_at(const std::filesystem::path& dir, const MarkerClaim& claim);

}  // namespace shared_signin
