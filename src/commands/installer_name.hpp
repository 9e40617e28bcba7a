// Installer file names: what a page may call the file, and how each kind starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quennet {

enum class InstallerKind { Exe, Msi, AppImage, Deb };

// The kind by the name's ASCII-lower-cased suffix (".exe", ".msi",
// ".appimage", ".deb"), none for any other name.
std::optional<InstallerKind> installer_kind(std::string_view name);

// The page's file name made safe: its last path component, only ASCII
// letters, digits, ".", "_" and "-" kept, full stops trimmed at both ends.
// Errors: "bad installer name" (empty or over 128 bytes),
// "unsupported installer kind".
base::Result<std::string, std::string> clean_installer_name(std::string_view filename);

}  // namespace quennet
