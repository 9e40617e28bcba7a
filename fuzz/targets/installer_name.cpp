// The page's installer file name (pelko_update_begin's `filename`).
//
// Properties:
// - the cleaned name, or the refusal and its text, is what the naming rule
//   gives, computed here step by step;
// - a cleaned name is 1 to 128 bytes of ASCII letters, digits, ".", "_" and
//   "-", so it never holds "/", "\" or NUL, never begins or ends with a full
//   stop, and ends with one of the four kinds' suffixes;
// - cleaning a cleaned name again changes nothing.
#include "fuzz_check.hpp"
#include "commands/installer_name.hpp"

using quennet::InstallerKind;
using quennet::clean_installer_name;
using quennet::installer_kind;

namespace {

bool kept(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The rule, step by step: the cleaned name, or the refusal text prefixed "!".
std::string reference_clean(std::string_view filename) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < filename.size(); ++i)
        if (filename[i] == '/' || filename[i] == '\\') start = i + 1;
    std::string name;
    for (unsigned char c : filename.substr(start))
        if (kept(c)) name += static_cast<char>(c);
    while (!name.empty() && name.front() == '.') name.erase(0, 1);
    while (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > 128) return "!bad installer name";
    const std::string l = lower(name);
    for (std::string_view suffix : {".exe", ".msi", ".appimage", ".deb"})
        if (l.ends_with(suffix)) return name;
    return "!unsupported installer kind";
}

std::string as_text(const base::Result<std::string, std::string>& r) { return r ? r.value() : "!" + r.error(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view filename = fuzz::as_text(data, size);
    const auto cleaned = clean_installer_name(filename);
    const std::string got = as_text(cleaned), want = reference_clean(filename);
    FUZZ_CHECK(got == want, "cleaned " + fuzz::show(filename) + " to " + fuzz::show(got) + ", want " + fuzz::show(want));
    if (!cleaned) return 0;

    const std::string& name = cleaned.value();
    FUZZ_CHECK(!name.empty() && name.size() <= 128, fuzz::show(name));
    for (unsigned char c : name) FUZZ_CHECK(kept(c), fuzz::show(name));
    FUZZ_CHECK(name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos, fuzz::show(name));
    FUZZ_CHECK(name.front() != '.' && name.back() != '.', fuzz::show(name));
    const std::string l = lower(name);
    const auto kind = installer_kind(name);
    FUZZ_CHECK(kind && *kind == (l.ends_with(".exe")   ? InstallerKind::Exe
                                 : l.ends_with(".msi") ? InstallerKind::Msi
                                 : l.ends_with(".deb") ? InstallerKind::Deb
                                                       : InstallerKind::AppImage),
               fuzz::show(name));

    const auto again = clean_installer_name(name);
    FUZZ_CHECK(again && again.value() == name, "cleaning twice: " + fuzz::show(name) + " -> " + fuzz::show(as_text(again)));
    return 0;
}
