// The URL parser's state machine for absolute addresses (no base URL).
#include "weburl/url.hpp"

#include <algorithm>
#include <cstring>

#include "host.hpp"
#include "percent.hpp"

namespace weburl {
namespace {

using detail::EncodeSet;
using detail::percent_encode_into;

// Outside the range of unsigned char, so it differs from every input byte, NUL included.
constexpr int kEof = -1;

// "file" is special but has no default port here. An empty result compares unequal to every port
// number.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The escaped spellings are compared as well, because the path keeps "%2e" undecoded.
bool is_single_dot(std::string_view s) { return s == "." || ieq(s, "%2e"); }
bool is_double_dot(std::string_view s) {
    return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

// A '|' is accepted as the second character; the path state turns it into ':'.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// The first byte at or after `from` that is one of `set` (which must not
// hold NUL), or the end: strcspn, stepping over NUL bytes in the text.
std::size_t find_any(std::string_view text, std::size_t from, const char* set) {
    // `text` views a whole std::string, which keeps a NUL after its last byte.
    const char* data = text.data();
    std::size_t at = from;
    while (at < text.size()) {
        at += std::strcspn(data + at, set);
        // strcspn also stops at a NUL. The search is over at the end of the text or on a member of
        // the set; otherwise the NUL belongs to the text.
        if (at >= text.size() || data[at] != '\0') break;
        ++at;  // a NUL inside the text
    }
    return std::min(at, text.size());
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go anywhere.
std::string clean_input(std::string_view raw) {
    std::size_t b = 0, e = raw.size();
    while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
    std::string out(raw.substr(b, e - b));
    // Closes the gaps in place, moving one run between two removed bytes at a time. For "a\tb\nc"
    // `kept` goes 1, 2, 3 while "b" and "c" move left, and the resize leaves "abc".
    std::size_t kept = find_any(out, 0, "\t\n\r");
    for (std::size_t i = kept; i < out.size();) {
        const std::size_t run = find_any(out, i + 1, "\t\n\r");
        std::copy(out.begin() + static_cast<long>(i) + 1, out.begin() + static_cast<long>(run),
                  out.begin() + static_cast<long>(kept));
        kept += run - i - 1;
        i = run;
    }
    out.resize(kept);
    // The parser is thus given well-formed UTF-8, and the repair pass runs only when it is needed.
    if (detail::first_invalid_utf8(out) == std::string_view::npos) return out;
    return detail::to_valid_utf8(out);
}

enum class State {
    scheme_start, scheme, special_authority_slashes, special_authority_ignore_slashes,
    path_or_authority, authority, host, port, file, file_slash, file_host, path_start, path,
    opaque_path, query, fragment,
};

// Holds the cleaned input and fills `url_` while one position moves over it. An instance serves a
// single run, which moves the result out.
class Parser {
public:
    explicit Parser(std::string input) : in_(std::move(input)), size_(static_cast<long>(in_.size())) {}

    base::Result<Url, std::string> run();

private:
    // Positions outside the input read as the end, so looking one byte ahead needs no check. The
    // cast to unsigned char keeps the byte 0xFF from becoming -1, which is kEof.
    int at(long i) const {
        return i >= 0 && i < size_ ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)]) : kEof;
    }
    bool special() const { return special_; }
    // The one place that sets the scheme, which keeps `special_` in step with it. Expects lower
    // case, as the scheme state delivers it.
    void set_scheme(std::string scheme) {
        url_.scheme = std::move(scheme);
        special_ = is_special_scheme(url_.scheme);
    }
    // The input from `from` up to the first byte of `stops` at or after it
    // (or the end); the states take such runs at once. `special_stops` is
    // used instead for special schemes.
    std::string_view run_until(long from, const char* stops, const char* special_stops = nullptr) const {
        // Callers pass the position of a byte that is not itself a stop. The run is therefore
        // never empty, and their `p += size - 1` cannot move backwards.
        const auto begin = static_cast<std::size_t>(from);
        const std::size_t end = find_any(in_, begin, special_ && special_stops ? special_stops : stops);
        return std::string_view(in_).substr(begin, end - begin);
    }
    void shorten_path() {
        // In a file address a drive letter that is the only segment stays: "/C:" followed by ".."
        // is still "/C:".
        if (url_.scheme == "file" && segments_ == 1 &&
            is_normalized_windows_drive_letter(std::string_view(url_.path).substr(1)))
            return;
        if (segments_ == 0) return;
        // A segment holds no '/', so the last one begins at the last '/'. The check above matters
        // because an empty path has no '/' to find.
        url_.path.resize(url_.path.rfind('/'));
        --segments_;
    }
    // Segments go straight into the serialised path, each after a '/'.
    void push_segment(std::string_view segment) {
        url_.path += '/';
        url_.path += segment;
        ++segments_;
    }
    // The end of the authority, of the host and of the port.
    bool ends_authority(int c) const {
        return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
    }
    void start_query(State& state) {
        url_.query = "";
        state = State::query;
    }
    void start_fragment(State& state) {
        url_.fragment = "";
        state = State::fragment;
    }
    base::Result<void, std::string> set_host(std::string_view text) {
        // The scheme decides between an opaque host and a domain, so set_scheme must have run
        // before.
        auto host = detail::parse_host(text, !special());
        if (!host) return base::err(std::move(host).error());
        url_.host = std::move(*host);
        return {};
    }

    std::string in_;
    long size_;
    Url url_;
    bool special_ = false;
    int segments_ = 0;  // of the path, unless it is opaque
    bool opaque_ = false;
};

// Each round handles the byte at `p` in the current state. `--p` cancels the step of the loop, so
// the next state sees the same byte; states that take a whole run leave `p` on its last byte.
// `buffer` collects the part being read and is emptied before the next part, except for a drive
// letter that file_host hands to the path state.
base::Result<Url, std::string> Parser::run() {
    State state = State::scheme_start;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const auto no_base = [] { return base::err(std::string("relative URL without a base")); };

    for (long p = 0;; ++p) {
        const int c = at(p);
        switch (state) {
        case State::scheme_start:
            if (!is_alpha(c)) return no_base();
            buffer += lower(c);
            state = State::scheme;
            break;

        case State::scheme:
            if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                buffer += lower(c);
            } else if (c == ':') {
                set_scheme(std::move(buffer));
                // A moved-from string has an unspecified value, so it is cleared before its next
                // use.
                buffer.clear();
                if (url_.scheme == "file") {
                    state = State::file;
                } else if (special()) {
                    state = State::special_authority_slashes;
                } else if (at(p + 1) == '/') {
                    state = State::path_or_authority;
                    ++p;
                } else {
                    opaque_ = true;
                    state = State::opaque_path;
                }
            } else {
                return no_base();
            }
            break;

        case State::special_authority_slashes:
            if (c == '/' && at(p + 1) == '/') {
                state = State::special_authority_ignore_slashes;
                ++p;
            } else {
                state = State::special_authority_ignore_slashes;
                --p;
            }
            break;

        case State::special_authority_ignore_slashes:
            if (c != '/' && c != '\\') {
                state = State::authority;
                --p;
            }
            break;

        case State::path_or_authority:
            if (c == '/') {
                state = State::authority;
            } else {
                state = State::path;
                --p;
            }
            break;

        case State::authority:
            if (c == '@') {
                // An earlier '@' turns out to be part of the credentials and is written as "%40",
                // whose '%' the encoder leaves alone. For "u:p@q@h" the user name is "u" and the
                // password grows from "p" to "p%40q".
                if (at_sign_seen) buffer = "%40" + buffer;
                at_sign_seen = true;
                // `info` is a view of `buffer`, which may be cleared only after both parts have
                // been encoded.
                std::string_view info = buffer;
                if (!password_token_seen) {
                    // The first ':' ends the user name; later ones go into the password as "%3A".
                    const std::size_t colon = info.find(':');
                    percent_encode_into(url_.username, info.substr(0, colon), EncodeSet::userinfo);
                    info = colon == std::string_view::npos ? std::string_view() : info.substr(colon + 1);
                    password_token_seen = colon != std::string_view::npos;
                }
                percent_encode_into(url_.password, info, EncodeSet::userinfo);
                buffer.clear();
            } else if (ends_authority(c)) {
                if (at_sign_seen && buffer.empty()) return base::err(std::string("empty host"));
                p -= static_cast<long>(buffer.size()) + 1;
                buffer.clear();
                state = State::host;
            } else {
                auto run = run_until(p, "@/?#", "@/?#\\");
                buffer.append(run);
                p += static_cast<long>(run.size()) - 1;
            }
            break;

        case State::host:
            if (c == ':' && !inside_brackets) {
                if (buffer.empty()) return base::err(std::string("empty host"));
                if (auto r = set_host(buffer); !r) return base::err(r.error());
                buffer.clear();
                state = State::port;
            } else if (ends_authority(c)) {
                --p;
                if (special() && buffer.empty()) return base::err(std::string("empty host"));
                if (auto r = set_host(buffer); !r) return base::err(r.error());
                buffer.clear();
                state = State::path_start;
            } else {
                // Up to the next byte that can end the host; brackets are
                // tracked on the way.
                const char* stops = special() ? ":/?#[]\\" : ":/?#[]";
                // A ':' inside brackets belongs to the IPv6 text: in "[::1]:80" the scan passes
                // the first two and stops at the one after ']'. A '/', '?' or '#' ends the host
                // even inside brackets.
                auto q = static_cast<std::size_t>(p);
                for (;; ++q) {
                    q = find_any(in_, q, stops);
                    if (q == in_.size()) break;
                    const char b = in_[q];
                    if (b == '[') inside_brackets = true;
                    else if (b == ']') inside_brackets = false;
                    else if (b != ':' || !inside_brackets) break;
                }
                buffer.append(in_, static_cast<std::size_t>(p), q - static_cast<std::size_t>(p));
                p = static_cast<long>(q) - 1;
            }
            break;

        case State::port:
            if (is_digit(c)) {
                buffer += static_cast<char>(c);
            } else if (ends_authority(c)) {
                if (!buffer.empty()) {
                    unsigned long port = 0;
                    for (char d : buffer) {
                        port = port * 10 + (d - '0');
                        // Checked after each digit, so a long row of digits cannot overflow
                        // `port`. Leading zeros do not matter: "0080" is 80.
                        if (port > 65535) return base::err(std::string("invalid port number"));
                    }
                    if (default_port(url_.scheme) == port) url_.port.reset();
                    else url_.port = static_cast<std::uint16_t>(port);
                    buffer.clear();
                }
                state = State::path_start;
                --p;
            } else {
                return base::err(std::string("invalid port number"));
            }
            break;

        case State::file:
            set_scheme("file");
            url_.host = "";
            if (c == '/' || c == '\\') {
                state = State::file_slash;
            } else {
                state = State::path;
                --p;
            }
            break;

        case State::file_slash:
            if (c == '/' || c == '\\') {
                state = State::file_host;
            } else {
                state = State::path;
                --p;
            }
            break;

        case State::file_host:
            if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (is_windows_drive_letter(buffer)) {
                    state = State::path;  // the buffer stays: it is the first path segment
                } else if (buffer.empty()) {
                    url_.host = "";
                    state = State::path_start;
                } else {
                    if (auto r = set_host(buffer); !r) return base::err(r.error());
                    // Compared after parsing, which lower-cases, so "LOCALHOST" is dropped too.
                    if (url_.host == "localhost") url_.host = "";
                    buffer.clear();
                    state = State::path_start;
                }
            } else {
                buffer += static_cast<char>(c);
            }
            break;

        case State::path_start:
            if (special()) {
                state = State::path;
                if (c != '/' && c != '\\') --p;
            } else if (c == '?') {
                start_query(state);
            } else if (c == '#') {
                start_fragment(state);
            } else if (c != kEof) {
                state = State::path;
                if (c != '/') --p;
            }
            break;

        case State::path: {
            const bool slash = c == '/' || (special() && c == '\\');
            if (c == kEof || slash || c == '?' || c == '#') {
                if (is_double_dot(buffer)) {
                    shorten_path();
                    // Without a slash after them the dots were the last segment, and the empty
                    // segment keeps the closing '/': "/a/b/.." gives "/a/", while "/a/b/../c"
                    // gives "/a/c".
                    if (!slash) push_segment({});
                } else if (is_single_dot(buffer)) {
                    if (!slash) push_segment({});
                } else {
                    if (url_.scheme == "file" && segments_ == 0 && is_windows_drive_letter(buffer))
                        buffer[1] = ':';
                    push_segment(buffer);
                }
                buffer.clear();
                if (c == '?') {
                    start_query(state);
                } else if (c == '#') {
                    start_fragment(state);
                }
            } else {
                auto run = run_until(p, "/?#", "/?#\\");
                // The text is encoded before it is compared with the dot forms. That works because
                // neither '%' nor '.' is in the path set, so "%2E" arrives there unchanged.
                percent_encode_into(buffer, run, EncodeSet::path);
                p += static_cast<long>(run.size()) - 1;
            }
            break;
        }

        case State::opaque_path:
            if (c == '?') {
                start_query(state);
            } else if (c == '#') {
                start_fragment(state);
            } else if (c != kEof) {
                // A space right before the query or fragment is written as "%20".
                auto run = run_until(p, "?#");
                // A run shorter than the rest of the input was stopped by a '?' or '#'. In "foo:a
                // ?q" the path becomes "a%20"; spaces further inside stay as they are.
                const bool space_before_mark =
                    static_cast<long>(run.size()) < size_ - p && !run.empty() && run.back() == ' ';
                percent_encode_into(url_.path, space_before_mark ? run.substr(0, run.size() - 1) : run,
                                    EncodeSet::c0_control);
                if (space_before_mark) url_.path += "%20";
                p += static_cast<long>(run.size()) - 1;
            }
            break;

        case State::query:
            if (c == kEof || c == '#') {
                // The scheme picks the set: with a special one an apostrophe also becomes "%27".
                percent_encode_into(*url_.query, buffer, special() ? EncodeSet::special_query : EncodeSet::query);
                buffer.clear();
                if (c == '#') {
                    start_fragment(state);
                }
            } else {
                auto run = run_until(p, "#");
                buffer.append(run);
                p += static_cast<long>(run.size()) - 1;
            }
            break;

        case State::fragment:
            if (c != kEof) {
                // Only the end of the input ends a fragment, so the rest is taken at once and a
                // further '#' stays in it. `p` is then set so that the next round reads the end.
                percent_encode_into(*url_.fragment, std::string_view(in_).substr(static_cast<std::size_t>(p)),
                                    EncodeSet::fragment);
                p = size_ - 1;
            }
            break;
        }
        // The end has been processed unless the state stepped back to re-read it.
        if (c == kEof && p >= static_cast<long>(in_.size())) break;
    }

    return std::move(url_);
}

}  // namespace

bool Url::special() const { return is_special_scheme(scheme); }

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // The ':' is written only with a password: "u:@h" comes out as "u@h", and a password
        // without a user name as ":p@h".
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (path.size() > 1 && path[0] == '/' && path[1] == '/') {
        // Without a host, a path that starts with "//" would be read back as an authority.
        // "foo:/.//x" has the path "//x", and the "/." put in front here restores the same text.
        out += "/.";
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string Url::origin() const {
    if (scheme == "blob") {
        auto inner = parse(path);
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
        return "null";
    }
    // The parser gives every special address a host; the last test matters for a Url filled in by
    // hand.
    if (!special() || scheme == "file" || !host) return "null";
    std::string out = scheme + "://" + *host;
    if (port) out += ":" + std::to_string(*port);
    return out;
}

// Cleaning comes first because the state machine has no handling for stray tabs, newlines or
// surrounding spaces. The result owns its strings, so `input` need not outlive the call.
base::Result<Url, std::string> parse(std::string_view input) {
    return Parser(clean_input(input)).run();
}

}  // namespace weburl
