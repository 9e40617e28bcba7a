// The per-user sign-in directory and its signed-out-at marker.
#pragma once

#include <cstdint>
#include <filesystem>

namespace signin {

// The sign-in directory: $PELKO_SIGNIN_DIR when set and not empty, else
// "pelko-signin-XXXXXXXX" (a hash of $HOME) under $XDG_RUNTIME_DIR or the
// temporary directory. Nothing is created here.
std::filesystem::path signin_dir();

// The value of the marker file "signed-out-at" in `dir`; 0 when it is
// missing, unreadable or not a signed 64-bit decimal number.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// Raises the marker to the greater of the clock and its old value plus 1.
// Failures are silent.
void write_signed_out_at(const std::filesystem::path& dir);

}  // namespace signin
