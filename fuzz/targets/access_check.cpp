// The page access table: the program's generated table (window-label globs,
// URL patterns) and the layer's check, driven the way the layer drives it for
// a page command: the page's address as text, local content when it is the
// layer's own address, else parsed; the window's label for both labels.
//
// Properties (mode by the first byte):
// - table: a call is admitted exactly when the key is in the table, the
//   window label is "main" or begins with "pelko-battle-" or "private-", and
//   the page is local content or an https page on a subdomain (any depth) of
//   the maker's domain from the build settings, on the default port; so never
//   an http page, never a page outside that domain, for any key and label;
//   the web view's label plays no part; local content is only ever the
//   layer's own address;
// - glob: Glob::matches agrees with a plain wildcard matcher;
// - pattern: any constructor string compiles or is refused without harm, a
//   compiled pattern matches like its copy, and a pattern of a literal host
//   or of "*." and a literal domain admits exactly https on that host, or on
//   its subdomains, on the default port.
#include <cctype>
#include <vector>

#include "build_settings.hpp"
#include "fuzz_check.hpp"
#include "main/app_context.hpp"
#include "scheme.hpp"
#include "weburl/url.hpp"
#include "wvl/acl.hpp"

namespace {

const wvl::AccessTable& table() {
    static const wvl::Context context = [] {
        auto built = quennet::build_app_context(quennet::local_assets());
        if (!built) {
            std::fprintf(stderr, "build_app_context: %s\n", built.error().c_str());
            std::abort();
        }
        return std::move(built).value();
    }();
    return context.access;
}

const std::vector<std::string>& keys() {
    static const std::vector<std::string> k = [] {
        std::vector<std::string> out;
        for (const auto& [key, entries] : table().allowed) out.push_back(key);
        return out;
    }();
    return k;
}

bool label_admitted(std::string_view label) {
    return label == "main" || label.starts_with("pelko-battle-") || label.starts_with("private-");
}

// One or more non-empty labels, then "." and the domain.
bool under_domain(std::string_view host, std::string_view domain) {
    const std::string tail = "." + std::string(domain);
    if (host.size() <= tail.size() || !host.ends_with(tail)) return false;
    const std::string_view head = host.substr(0, host.size() - tail.size());
    return head.front() != '.' && head.back() != '.' && head.find("..") == std::string_view::npos;
}

std::vector<std::string_view> split(std::string_view s, char sep, std::size_t max_parts) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < max_parts) {
        const std::size_t at = s.find(sep);
        if (at == std::string_view::npos) break;
        out.push_back(s.substr(0, at));
        s.remove_prefix(at + 1);
    }
    out.push_back(s);
    while (out.size() < max_parts) out.emplace_back();
    return out;
}

void table_mode(std::uint8_t pick, std::string_view rest) {
    const auto f = split(rest, '\n', 3);
    const std::string key = pick < 224 ? keys()[pick % keys().size()] : std::string(f[0]);
    const std::string_view label = f[1], uri = f[2];
    const wvl::AccessTable& t = table();

    const bool local = wvl::detail::is_local_url(uri);
    std::vector<const wvl::AccessEntry*> got;
    std::optional<weburl::Url> url;
    bool expected;
    if (local) {
        const auto parsed = weburl::parse(uri);
        FUZZ_CHECK(!parsed || (parsed->scheme == wvl::detail::kLocalScheme && parsed->host == "localhost"),
                   "taken for local content: " + fuzz::show(uri));
        got = t.check(key, label, label, wvl::PageOrigin{true, nullptr});
        expected = true;
    } else {
        auto parsed = weburl::parse(uri);
        if (!parsed) return;  // the layer refuses the call before the table
        url = std::move(*parsed);
        got = t.check(key, label, label, wvl::PageOrigin{false, &*url});
        expected = url->scheme == "https" && !url->port && url->host && under_domain(*url->host, settings::maker_domain);
        if (!got.empty()) {
            FUZZ_CHECK(url->scheme == "https", "an insecure page is admitted: " + fuzz::show(uri));
            FUZZ_CHECK(url->host && under_domain(*url->host, settings::maker_domain),
                       "a page outside the maker's domain is admitted: " + fuzz::show(uri));
        }
    }
    expected = expected && label_admitted(label) && t.allowed.contains(key);
    FUZZ_CHECK(got.empty() != expected, std::string(expected ? "refused " : "admitted ") + "key " + fuzz::show(key) +
                                            " label " + fuzz::show(label) + " page " + fuzz::show(uri));

    if (!got.empty()) {
        const auto& entries = t.allowed.find(key)->second;
        for (const auto* e : got) FUZZ_CHECK(e >= entries.data() && e < entries.data() + entries.size(), key);
    }
    // No entry of the table names a web view, so that label changes nothing.
    const wvl::PageOrigin page{local, url ? &*url : nullptr};
    FUZZ_CHECK(t.check(key, label, "", page).size() == got.size(), fuzz::show(label));
    FUZZ_CHECK(t.check(key, label, "main", page).size() == got.size(), fuzz::show(label));
}

// The classic wildcard walk: on a mismatch, let the last star take one more byte.
bool reference_glob(std::string_view p, std::string_view s) {
    std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (pi < p.size() && p[pi] == s[si]) {
            ++pi, ++si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

void glob_mode(std::string_view rest) {
    const auto f = split(rest, '\n', 2);
    const auto glob = wvl::Glob::compile(f[0]);
    FUZZ_CHECK(glob, "refused " + fuzz::show(f[0]));
    FUZZ_CHECK(glob->source() == f[0], fuzz::show(f[0]));
    const bool want = reference_glob(f[0], f[1]);
    FUZZ_CHECK(glob->matches(f[1]) == want, "pattern " + fuzz::show(f[0]) + " text " + fuzz::show(f[1]));
}

bool plain_host(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
    return true;
}

// Wildcards of a constructor string: "*" and ":name".
std::size_t wildcards(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '*' || (s[i] == ':' && i + 1 < s.size() && (std::isalpha(static_cast<unsigned char>(s[i + 1])) ||
                                                                 s[i + 1] == '_' || s[i + 1] == '$')))
            ++n;
    return n;
}

void pattern_mode(std::string_view rest) {
    const auto f = split(rest, '\n', 2);
    const auto pattern = wvl::UrlPattern::compile(f[0]);
    const auto url = weburl::parse(f[1]);
    // Matching backtracks over the wildcards of a component, so its time grows
    // with the address length to the power of their number; the table's own
    // patterns have at most one per component. Beyond three, and for long
    // addresses (as serialised: escapes make them longer), only compiling is
    // exercised here.
    if (pattern && url && wildcards(f[0]) <= 3 && url->href().size() <= 256) {
        const bool m = pattern->matches(*url);
        const wvl::UrlPattern copy = *pattern;
        FUZZ_CHECK(copy.matches(*url) == m && copy.source() == f[0], fuzz::show(f[0]));
    }
    if (url && plain_host(f[0])) {
        const bool https = url->scheme == "https" && !url->port && url->host;
        const auto exact = wvl::UrlPattern::compile("https://" + std::string(f[0]));
        FUZZ_CHECK(exact, "https://" + fuzz::show(f[0]));
        FUZZ_CHECK(exact->matches(*url) == (https && *url->host == f[0]),
                   "https://" + fuzz::show(f[0]) + " against " + url->href());
        const auto wild = wvl::UrlPattern::compile("https://*." + std::string(f[0]));
        FUZZ_CHECK(wild, "https://*." + fuzz::show(f[0]));
        FUZZ_CHECK(wild->matches(*url) == (https && under_domain(*url->host, f[0])),
                   "https://*." + fuzz::show(f[0]) + " against " + url->href());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view rest = fuzz::as_text(data + 2, size - 2);
    switch (data[0] % 4) {
    case 0:
    case 1: table_mode(data[1], rest); break;
    case 2: glob_mode(rest); break;
    case 3: pattern_mode(rest); break;
    }
    return 0;
}
