// The URL parser, and the same-host rule built on it: an https address on the
// host of the built-in start address. The rule decides the start address
// (choose_start_url); the own-page rule (is_own_page) and the address check
// of the panel-window commands compare the same two parsed fields, scheme and
// host, but need a live window or are private to their command, so they are
// covered here through the parse and host comparison they rely on.
//
// Properties of the parser:
// - it never crashes, and what it accepts serialises to printable ASCII with
//   a lower-case scheme, a host without capitals and no default port;
// - href() parses again to the same URL, field by field (idempotence);
// - ASCII tab and newline anywhere, and C0 controls or spaces at either end,
//   change nothing;
// - the origin of a special URL is its scheme, host and port.
// Properties of the same-host rule:
// - choose_start_url gives the argument exactly as typed or panel_start_url,
//   and the argument exactly when it parses as https with the web host from
//   the build settings, byte for byte; later arguments play no part;
// - an accepted argument's serialisation names the web host as its host.
#include "build_settings.hpp"
#include "fuzz_check.hpp"
#include "common/start_address.hpp"
#include "weburl/url.hpp"

namespace {

using weburl::Url;

std::string fields(const Url& u) {
    auto opt = [](const std::optional<std::string>& s) { return s ? "\"" + fuzz::show(*s) + "\"" : std::string("-"); };
    return "scheme=" + fuzz::show(u.scheme) + " user=" + fuzz::show(u.username) + " pass=" + fuzz::show(u.password) +
           " host=" + opt(u.host) + " port=" + (u.port ? std::to_string(*u.port) : "-") + " path=" + fuzz::show(u.path) +
           " query=" + opt(u.query) + " fragment=" + opt(u.fragment);
}

bool same(const Url& a, const Url& b) {
    return a.scheme == b.scheme && a.username == b.username && a.password == b.password && a.host == b.host &&
           a.port == b.port && a.path == b.path && a.query == b.query && a.fragment == b.fragment;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

void check_url(std::string_view input, const Url& u) {
    const std::string href = u.href();
    for (unsigned char c : href) FUZZ_CHECK(c >= 0x20 && c < 0x7f, fuzz::show(input) + " -> " + fuzz::show(href));
    FUZZ_CHECK(!u.scheme.empty() && u.scheme[0] >= 'a' && u.scheme[0] <= 'z', fields(u));
    for (char c : u.scheme)
        FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.', fields(u));
    FUZZ_CHECK(href.starts_with(u.scheme + ":"), fuzz::show(href));
    if (u.host)
        for (char c : *u.host) FUZZ_CHECK(!(c >= 'A' && c <= 'Z') || !u.special(), fields(u));
    if (u.port) FUZZ_CHECK(u.port != default_port(u.scheme), fields(u));
    if (u.special() && u.scheme != "file") {
        FUZZ_CHECK(u.host && !u.host->empty(), fields(u));
        const std::string origin = u.scheme + "://" + *u.host + (u.port ? ":" + std::to_string(*u.port) : "");
        FUZZ_CHECK(u.origin() == origin, u.origin() + " for " + fields(u));
    }

    const auto again = weburl::parse(href);
    FUZZ_CHECK(again, fuzz::show(input) + " -> " + fuzz::show(href) + " does not parse: " + again.error());
    FUZZ_CHECK(again->href() == href, fuzz::show(href) + " -> " + fuzz::show(again->href()));
    FUZZ_CHECK(same(*again, u), fields(u) + " vs " + fields(*again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(fuzz::as_text(data, size));
    const auto parsed = weburl::parse(input);
    if (parsed) check_url(input, *parsed);

    // Tab and newline are removed wherever they stand; C0 controls and spaces
    // at the ends are trimmed. (Every other input, for speed.)
    std::size_t at = 0;
    for (unsigned char c : input) at = at * 31 + c;
    if (at % 2 == 0) {
        at = (at / 2) % (size + 1);
        const std::string noisy =
            std::string(" \x01") + input.substr(0, at) + (at % 2 ? "\t" : "\n") + input.substr(at) + "\x1f ";
        const auto noisy_parsed = weburl::parse(noisy);
        FUZZ_CHECK(noisy_parsed.ok() == parsed.ok(), fuzz::show(noisy));
        if (parsed) FUZZ_CHECK(noisy_parsed->href() == parsed->href(), fuzz::show(noisy) + " -> " + noisy_parsed->href());
    }

    // The same-host rule.
    const std::string& panel = quennet::panel_start_url();
    const std::string chosen = quennet::choose_start_url({"pelko-quennet", input});
    FUZZ_CHECK(chosen == input || chosen == panel, fuzz::show(chosen));
    const bool accepted = chosen == input;
    const bool same_host = parsed && parsed->scheme == "https" && parsed->host == std::string(settings::web_host);
    FUZZ_CHECK(accepted == same_host || input == panel,
               std::string(accepted ? "accepted " : "refused ") + fuzz::show(input) +
                   (parsed ? " parsed as " + fields(*parsed) : " (no parse)"));
    if (accepted) {
        // Read the host back out of the serialisation, independently of the
        // parser's fields.
        const std::string href = parsed->href();
        FUZZ_CHECK(href.starts_with("https://"), href);
        std::string_view authority = std::string_view(href).substr(8);
        authority = authority.substr(0, authority.find_first_of("/?#"));
        if (auto user_end = authority.rfind('@'); user_end != std::string_view::npos) authority.remove_prefix(user_end + 1);
        if (auto colon = authority.rfind(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
        FUZZ_CHECK(authority == settings::web_host, fuzz::show(href));
    }
    return 0;
}
