/*
 * Builds the address that hands a ticket to the platform together with the path to open next, and
 * cuts such a path out of a typed address. Both query values are percent-encoded, so an & or #
 * inside them cannot end the value early.
 */
#include "shared_signin/url.hpp"

#include "build_settings.hpp"
#include "base/text.hpp"

namespace shared_signin {

std::string percent_encode_component(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: a slash, 0x2F, becomes %2F.
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

std::string handoff_url(std::string_view ticket, std::string_view next_path) {
    return std::string(settings::api_origin) + "/api/sso/session?ticket=" + percent_encode_component(ticket) +
           "&next=" + percent_encode_component(next_path);
}

std::string next_path_of(std::string_view address) {
    std::string_view s = base::trim_unicode_space(address);
    if (auto scheme_end = s.find("://"); scheme_end != std::string_view::npos) s.remove_prefix(scheme_end + 3);
    const auto start = s.find_first_of("/?#");
    if (start == std::string_view::npos) return "/";
    // Without a path the slash is added: host?x=1 gives /?x=1.
    std::string kept = s[start] == '/' ? std::string(s.substr(start)) : "/" + std::string(s.substr(start));
    // Leading slashes shrink to one, since //name would read as a host: ///a drops two and gives
    // /a.
    std::size_t drop = 0;
    while (kept.size() - drop > 1 && kept[drop] == '/' && kept[drop + 1] == '/') ++drop;
    return kept.substr(drop);
}

}  // namespace shared_signin
