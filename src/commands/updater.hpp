// Downloading an installer of a newer edition in pieces and starting it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "commands/update_slot.hpp"
#include "wvl/app.hpp"

namespace quennet {

// "pelko-update" in the temporary directory (TMPDIR, else /tmp).
std::filesystem::path update_directory();

// "pelko-update-<uid>" beside it: the private folder used when the shared
// name is not a safe folder of ours (another user's, a link, a file).
std::filesystem::path private_update_directory();

// The update folder, opened and checked (base/safe_dir.hpp): the shared one,
// made 0700 when missing, else the private one. The errno of the private
// one's failure when neither is safe.
base::Result<base::SafeDir, int> open_update_folder();

// Progress in whole percent, half away from zero, at most 100; -1 when the
// size was not announced.
int update_percent(std::uint64_t received, std::uint64_t total);

// {"received":R,"total":T,"percent":P}, keys in this order.
std::string update_progress_payload(std::uint64_t received, std::uint64_t total, int percent);

// Sends "pelko://update-progress" to every page of the application.
wvl::Result<void> emit_update_progress(const wvl::App& app, std::uint64_t received, std::uint64_t total,
                                       int percent);

// The body of the exit thread: 0.9 s after an installer starts, the program
// ends with code 0 through the loop, so the installer can replace it.
void installer_exit_timer(wvl::App app);

// Page commands; synchronous, main thread only.
void pelko_update_begin(wvl::CommandCall& call);
void pelko_update_chunk(wvl::CommandCall& call);
void pelko_update_install(wvl::CommandCall& call);

}  // namespace quennet
