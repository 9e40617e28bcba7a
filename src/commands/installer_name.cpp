#include "commands/installer_name.hpp"

namespace quennet {

namespace {

constexpr std::size_t kMaxNameBytes = 128;

bool ends_with_lower(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(tail[i]);
        char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
        if (lower != suffix[i]) return false;
    }
    return true;
}

bool allowed(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

std::optional<InstallerKind> installer_kind(std::string_view name) {
    if (ends_with_lower(name, ".exe")) return InstallerKind::Exe;
    if (ends_with_lower(name, ".msi")) return InstallerKind::Msi;
    if (ends_with_lower(name, ".appimage")) return InstallerKind::AppImage;
    if (ends_with_lower(name, ".deb")) return InstallerKind::Deb;
    return std::nullopt;
}

base::Result<std::string, std::string> clean_installer_name(std::string_view filename) {
    std::size_t slash = filename.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
    // Bytes of non-ASCII characters are all above 0x7F, so a byte-wise filter
    // drops whole characters.
    std::string name;
    for (char c : last)
        if (allowed(static_cast<unsigned char>(c))) name.push_back(c);
    std::size_t first = name.find_first_not_of('.');
    if (first == std::string::npos) {
        name.clear();
    } else {
        name.erase(name.find_last_not_of('.') + 1);
        name.erase(0, first);
    }
    if (name.empty() || name.size() > kMaxNameBytes) return base::err(std::string("bad installer name"));
    if (!installer_kind(name)) return base::err(std::string("unsupported installer kind"));
    return name;
}

}  // namespace quennet
