#include "common/start_address.hpp"

#include <array>

#include "build_settings.hpp"
#include "common/text_util.hpp"

namespace quennet {

const std::string& panel_start_url() {
    static const std::string url =
        "https://" + std::string(settings::web_host) + "/app/quennet?standalone=1&sv=2.0.0.16";
    return url;
}

bool on_panel_host(const weburl::Url& url, const weburl::Url& panel) {
    return url.scheme == "https" && url.host && url.host == panel.host;
}

std::string choose_start_url(const std::vector<std::string>& args) {
    if (args.size() < 2) return panel_start_url();
    const std::string& candidate = args[1];
    auto parsed = weburl::parse(candidate);
    auto panel = weburl::parse(panel_start_url());
    if (!parsed || !panel || !on_panel_host(*parsed, *panel)) return panel_start_url();
    return candidate;
}

bool is_persian_locale(std::string_view value) {
    std::string_view v = trim_unicode_space(value);
    if (v.empty()) return false;
    std::size_t cut = v.find_first_of("-.@_");
    std::string code(v.substr(0, cut));
    for (char& c : code)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::array<std::string_view, 5> kCodes = {"fa", "fas", "per", "pes", "prs"};
    for (auto k : kCodes)
        if (code == k) return true;
    return false;
}

namespace {

// The trimmed value of a variable; none when unset or not UTF-8.
std::optional<std::string> trimmed_env(const char* name) {
    auto v = utf8_env(name);
    if (!v) return std::nullopt;
    return std::string(trim_unicode_space(*v));
}

// The first piece of LANGUAGE that is not blank, trimmed.
std::optional<std::string> first_language() {
    auto language = trimmed_env("LANGUAGE");
    if (!language || language->empty()) return std::nullopt;
    std::string_view rest = *language;
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view piece = trim_unicode_space(rest.substr(0, colon));
        if (!piece.empty()) return std::string(piece);
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

std::string window_title_for_locale() {
    std::optional<std::string> locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto v = trimmed_env(name);
        if (v && !v->empty()) {
            locale = std::move(v);
            break;
        }
    }
    if (!locale) return std::string(kTitleEnglish);
    if (*locale == "C" || *locale == "POSIX" || locale->starts_with("C."))
        return std::string(kTitleEnglish);
    std::string tested = first_language().value_or(*locale);
    return std::string(is_persian_locale(tested) ? kTitlePersian : kTitleEnglish);
}

}  // namespace quennet
