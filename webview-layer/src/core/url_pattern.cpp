// URL patterns in the constructor-string form ("https://*.example.org/app/*").
//
// The string is split into the eight URL components the way the URL Pattern
// standard's constructor-string parser does it; each component is then
// compiled into a short list of parts: literal text, the full wildcard `*`
// and the named segment wildcard `:name`. Regular-expression groups, `{...}`
// groups and the modifiers `?`, `+` and `*` after a part are refused when the
// pattern is compiled.
//
// Defaults for what the pattern does not give:
// - username, password, query and fragment match anything (also a query
//   when the pattern gives a fragment, where the standard wants it empty);
// - the port matches only the scheme's default port (as the standard fills in
//   an empty port whenever a hostname is given);
// - the path matches any path when the pattern gives none, and also when it
//   gives just "/".
// Deliberate narrowing of the standard: inside a hostname, the wildcard `*`
// stands for one or more whole labels ("*.example.org" admits
// "a.b.example.org" but neither "example.org" nor ".example.org"). A
// hostname pattern of just "*" matches every host.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "wvl/acl.hpp"

namespace wvl {
namespace {

// ---- tokens -----------------------------------------------------------------

enum class Tok { Char, Escaped, Invalid, Asterisk, Name, Regexp, Open, Close, Modifier, End };

struct Token {
    Tok type;
    std::size_t index;   // offset in the input
    std::string_view value;
};

bool name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

// Lenient tokenizer: what cannot form a token of its own becomes a literal.
std::vector<Token> tokenize(std::string_view in) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < in.size()) {
        char c = in[i];
        std::size_t start = i;
        if (c == '*') {
            out.push_back({Tok::Asterisk, i++, in.substr(start, 1)});
        } else if (c == '?' || c == '+') {
            out.push_back({Tok::Modifier, i++, in.substr(start, 1)});
        } else if (c == '{') {
            out.push_back({Tok::Open, i++, in.substr(start, 1)});
        } else if (c == '}') {
            out.push_back({Tok::Close, i++, in.substr(start, 1)});
        } else if (c == '\\') {
            if (i + 1 < in.size()) {
                out.push_back({Tok::Escaped, i, in.substr(i + 1, 1)});
                i += 2;
            } else {
                out.push_back({Tok::Invalid, i++, in.substr(start, 1)});
            }
        } else if (c == ':' && i + 1 < in.size() && name_start(in[i + 1])) {
            std::size_t end = i + 2;
            while (end < in.size() && name_char(in[end])) ++end;
            out.push_back({Tok::Name, i, in.substr(i + 1, end - i - 1)});
            i = end;
        } else if (c == '(') {
            int depth = 0;
            std::size_t end = i;
            for (; end < in.size(); ++end) {
                if (in[end] == '\\') { ++end; continue; }
                if (in[end] == '(') ++depth;
                if (in[end] == ')' && --depth == 0) break;
            }
            if (end < in.size()) {
                out.push_back({Tok::Regexp, i, in.substr(i, end + 1 - i)});
                i = end + 1;
            } else {
                out.push_back({Tok::Invalid, i++, in.substr(start, 1)});
            }
        } else {
            out.push_back({Tok::Char, i++, in.substr(start, 1)});
        }
    }
    out.push_back({Tok::End, in.size(), {}});
    return out;
}

// ---- splitting the constructor string ---------------------------------------

enum State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };
constexpr int kComponents = 8;  // Protocol .. Hash, indexed by State - Protocol

int component_of(State s) {
    switch (s) {
        case Protocol: return 0;
        case Username: return 1;
        case Password: return 2;
        case Hostname: return 3;
        case Port: return 4;
        case Pathname: return 5;
        case Search: return 6;
        case Hash: return 7;
        default: return -1;
    }
}

bool is_special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string_view default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

using Split = std::array<std::optional<std::string>, kComponents>;

class Splitter {
public:
    explicit Splitter(std::string_view in) : in_(in), toks_(tokenize(in)) {}

    base::Result<Split, std::string> run() {
        while (index_ < toks_.size()) {
            increment_ = 1;
            if (toks_[index_].type == Tok::End) {
                if (state_ == Init) return base::err(std::string("a pattern without a scheme needs a base address"));
                if (state_ == Authority) { rewind(Hostname); continue; }
                change(Done, 0);
                break;
            }
            if (toks_[index_].type == Tok::Open) { ++group_depth_; index_ += increment_; continue; }
            if (group_depth_ > 0) {
                if (toks_[index_].type == Tok::Close) --group_depth_;
                index_ += increment_;
                continue;
            }
            step();
            index_ += increment_;
        }
        if (out_[component_of(Hostname)] && !out_[component_of(Port)]) out_[component_of(Port)] = "";
        return out_;
    }

private:
    bool plain(std::size_t i, char c) const {
        const Token& t = toks_[std::min(i, toks_.size() - 1)];
        return (t.type == Tok::Char || t.type == Tok::Escaped || t.type == Tok::Invalid) && t.value.size() == 1 &&
               t.value[0] == c;
    }
    bool search_prefix() const {
        if (plain(index_, '?')) return true;
        const Token& t = toks_[index_];
        if (t.type != Tok::Modifier || t.value != "?") return false;
        if (index_ == 0) return true;
        Tok prev = toks_[index_ - 1].type;
        return prev != Tok::Name && prev != Tok::Regexp && prev != Tok::Close && prev != Tok::Asterisk;
    }
    bool hash_prefix() const { return plain(index_, '#'); }

    void rewind(State s) {
        index_ = start_;
        increment_ = 0;
        state_ = s;
    }

    void change(State next, std::size_t skip) {
        auto set = [&](State s, std::string v) {
            auto& slot = out_[component_of(s)];
            if (!slot) slot = std::move(v);
        };
        if (state_ != Init && state_ != Authority && state_ != Done)
            out_[component_of(state_)] =
                std::string(in_.substr(toks_[start_].index, toks_[index_].index - toks_[start_].index));
        if (state_ != Init && next != Done) {
            bool before_host = state_ == Protocol || state_ == Authority || state_ == Username || state_ == Password;
            if (before_host && (next == Port || next == Pathname || next == Search || next == Hash))
                set(Hostname, "");
            if ((before_host || state_ == Hostname || state_ == Port) && (next == Search || next == Hash))
                set(Pathname, special_ ? "/" : "");
            // Unlike the standard, a fragment given without a query leaves the
            // query free: what the pattern does not give matches anything.
        }
        state_ = next;
        index_ += skip;
        start_ = index_;
        increment_ = 0;
    }

    void step() {
        switch (state_) {
            case Init:
                if (plain(index_, ':')) rewind(Protocol);
                break;
            case Protocol:
                if (plain(index_, ':')) {
                    special_ = is_special_scheme(
                        lower(in_.substr(toks_[start_].index, toks_[index_].index - toks_[start_].index)));
                    if (plain(index_ + 1, '/') && plain(index_ + 2, '/')) change(Authority, 3);
                    else if (special_) change(Authority, 1);
                    else change(Pathname, 1);
                }
                break;
            case Authority:
                if (plain(index_, '@')) rewind(Username);
                else if (plain(index_, '/') || search_prefix() || hash_prefix()) rewind(Hostname);
                break;
            case Username:
                if (plain(index_, ':')) change(Password, 1);
                else if (plain(index_, '@')) change(Hostname, 1);
                break;
            case Password:
                if (plain(index_, '@')) change(Hostname, 1);
                break;
            case Hostname:
                if (plain(index_, '[')) ++bracket_depth_;
                else if (plain(index_, ']')) --bracket_depth_;
                else if (plain(index_, ':') && bracket_depth_ == 0) change(Port, 1);
                else if (plain(index_, '/')) change(Pathname, 0);
                else if (search_prefix()) change(Search, 1);
                else if (hash_prefix()) change(Hash, 1);
                break;
            case Port:
                if (plain(index_, '/')) change(Pathname, 0);
                else if (search_prefix()) change(Search, 1);
                else if (hash_prefix()) change(Hash, 1);
                break;
            case Pathname:
                if (search_prefix()) change(Search, 1);
                else if (hash_prefix()) change(Hash, 1);
                break;
            case Search:
                if (hash_prefix()) change(Hash, 1);
                break;
            default:
                break;
        }
    }

    std::string_view in_;
    std::vector<Token> toks_;
    Split out_;
    State state_ = Init;
    std::size_t index_ = 0, start_ = 0, increment_ = 1;
    int group_depth_ = 0, bracket_depth_ = 0;
    bool special_ = false;
};

// ---- one compiled component -------------------------------------------------

enum class Kind { Literal, Any, Segment };

struct Part {
    Kind kind;
    std::string text;  // Literal only
};

// How literal text of a component is written in an address.
enum class Encoding { Scheme, Userinfo, Host, Port, Path, Query, Fragment };

bool needs_escape(unsigned char c, Encoding e) {
    if (c <= 0x20 || c >= 0x7f) return true;
    switch (e) {
        case Encoding::Userinfo: return std::string_view("\"#<>?`{}/:;=@[\\]^|").find(c) != std::string_view::npos;
        case Encoding::Path: return std::string_view("\"#<>?`{}").find(c) != std::string_view::npos;
        case Encoding::Query: return std::string_view("\"#<>'").find(c) != std::string_view::npos;
        case Encoding::Fragment: return std::string_view("\"<>`").find(c) != std::string_view::npos;
        default: return false;
    }
}

base::Result<std::string, std::string> canonical_literal(std::string_view lit, Encoding e) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : lit) {
        switch (e) {
            case Encoding::Scheme:
                if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
                    return base::err("invalid character in the scheme pattern: '" + std::string(1, char(c)) + "'");
                out += char(std::tolower(c));
                break;
            case Encoding::Host:
                if (c <= 0x20 || c >= 0x7f || std::string_view("#%/<>?@\\^|").find(c) != std::string_view::npos)
                    return base::err("invalid character in the hostname pattern: '" + std::string(1, char(c)) + "'");
                out += char(std::tolower(c));
                break;
            case Encoding::Port:
                if (!std::isdigit(c)) return base::err(std::string("a port pattern holds digits only"));
                out += char(c);
                break;
            default:
                if (needs_escape(c, e)) {
                    out += '%';
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += char(c);
                }
        }
    }
    return out;
}

struct Component {
    enum class Form { Any, Exact, Parts } form = Form::Any;
    std::vector<Part> parts;  // Exact: one literal
    char delimiter = 0;       // what a segment wildcard stops at ('\0': nothing)
    bool whole_labels = false;

    bool matches(std::string_view s) const {
        switch (form) {
            case Form::Any: return true;
            case Form::Exact: return s == parts.front().text;
            case Form::Parts: {
                // Two wildcards at most (every pattern of a real table) stay
                // cheap by plain search; more could backtrack exponentially,
                // so those remember the (part, offset) pairs that failed.
                std::size_t wildcards = 0;
                for (const Part& p : parts) wildcards += p.kind != Kind::Literal;
                if (wildcards <= 2) return match_from(0, s, nullptr, s.size());
                std::vector<bool> failed((parts.size() + 1) * (s.size() + 1));
                return match_from(0, s, &failed, s.size());
            }
        }
        return false;
    }

private:
    bool label_run(std::string_view run) const {
        return !run.empty() && run.front() != '.' && run.back() != '.' && run.find("..") == std::string_view::npos;
    }

    bool match_from(std::size_t i, std::string_view s, std::vector<bool>* failed, std::size_t total) const {
        std::size_t slot = i * (total + 1) + (total - s.size());
        if (failed && (*failed)[slot]) return false;
        bool ok = match_here(i, s, failed, total);
        if (failed && !ok) (*failed)[slot] = true;
        return ok;
    }

    bool match_here(std::size_t i, std::string_view s, std::vector<bool>* failed, std::size_t total) const {
        if (i == parts.size()) return s.empty();
        const Part& p = parts[i];
        if (p.kind == Kind::Literal)
            return s.starts_with(p.text) && match_from(i + 1, s.substr(p.text.size()), failed, total);
        std::size_t longest = s.size();
        if (p.kind == Kind::Segment && delimiter) longest = std::min(longest, s.find(delimiter));
        std::size_t shortest = p.kind == Kind::Segment || whole_labels ? 1 : 0;
        // Only one length can work when nothing or one literal follows.
        if (i + 1 == parts.size()) {
            shortest = std::max(shortest, s.size());
        } else if (i + 2 == parts.size() && parts[i + 1].kind == Kind::Literal) {
            if (s.size() < parts[i + 1].text.size()) return false;
            shortest = std::max(shortest, s.size() - parts[i + 1].text.size());
        }
        for (std::size_t n = shortest; n <= longest; ++n) {
            if (whole_labels && p.kind == Kind::Any && !label_run(s.substr(0, n))) continue;
            if (match_from(i + 1, s.substr(n), failed, total)) return true;
        }
        return false;
    }
};

base::Result<Component, std::string> compile_component(std::string_view text, Encoding enc, char delimiter) {
    Component c;
    c.delimiter = delimiter;
    std::vector<Token> toks = tokenize(text);
    std::string literal;
    auto flush = [&]() -> base::Result<bool, std::string> {
        if (literal.empty()) return true;
        auto canon = canonical_literal(literal, enc);
        if (!canon) return base::err(std::move(canon.error()));
        c.parts.push_back({Kind::Literal, std::move(canon.value())});
        literal.clear();
        return true;
    };
    for (std::size_t i = 0; toks[i].type != Tok::End; ++i) {
        const Token& t = toks[i];
        switch (t.type) {
            case Tok::Char:
            case Tok::Escaped:
            case Tok::Invalid:
                literal += t.value;
                break;
            case Tok::Asterisk:
            case Tok::Name: {
                if (auto f = flush(); !f) return base::err(std::move(f.error()));
                Tok next = toks[i + 1].type;
                if (next == Tok::Modifier || next == Tok::Asterisk)
                    return base::err("modifiers are not supported in URL patterns: " + std::string(text));
                if (next == Tok::Regexp)
                    return base::err("regular expressions are not supported in URL patterns: " + std::string(text));
                c.parts.push_back({t.type == Tok::Asterisk ? Kind::Any : Kind::Segment, {}});
                break;
            }
            default:
                return base::err("unsupported URL pattern syntax '" + std::string(t.value) + "' in: " +
                                 std::string(text));
        }
    }
    if (auto f = flush(); !f) return base::err(std::move(f.error()));
    if (c.parts.size() == 1 && c.parts[0].kind == Kind::Any) c.form = Component::Form::Any;
    else if (c.parts.empty()) { c.form = Component::Form::Exact; c.parts.push_back({Kind::Literal, {}}); }
    else if (c.parts.size() == 1 && c.parts[0].kind == Kind::Literal) c.form = Component::Form::Exact;
    else c.form = Component::Form::Parts;
    return c;
}

}  // namespace

struct UrlPattern::Impl {
    Component protocol, username, password, hostname, port, pathname, search, hash;
};

base::Result<UrlPattern, std::string> UrlPattern::compile(std::string_view constructor_string) {
    auto split = Splitter(constructor_string).run();
    if (!split) return base::err(std::move(split.error()));
    Split& parts = split.value();
    auto& [protocol, username, password, hostname, port, pathname, search, hash] = parts;

    // What the pattern leaves out matches anything, but for the path also "/".
    for (auto* p : {&username, &password, &search, &hash})
        if (!*p) *p = "*";
    if (!hostname) hostname = "*";
    if (!port) port = "*";
    if (!pathname || *pathname == "/") pathname = "*";

    if (*port == default_port(lower(*protocol))) port = "";

    auto impl = std::make_unique<Impl>();
    struct Job { Component* out; const std::string* text; Encoding enc; char delim; };
    const Job jobs[] = {
        {&impl->protocol, &*protocol, Encoding::Scheme, 0},   {&impl->username, &*username, Encoding::Userinfo, 0},
        {&impl->password, &*password, Encoding::Userinfo, 0}, {&impl->hostname, &*hostname, Encoding::Host, '.'},
        {&impl->port, &*port, Encoding::Port, 0},             {&impl->pathname, &*pathname, Encoding::Path, '/'},
        {&impl->search, &*search, Encoding::Query, 0},        {&impl->hash, &*hash, Encoding::Fragment, 0},
    };
    for (const Job& j : jobs) {
        auto c = compile_component(*j.text, j.enc, j.delim);
        if (!c) return base::err(std::move(c.error()));
        *j.out = std::move(c.value());
    }
    impl->hostname.whole_labels = true;

    UrlPattern p;
    p.source_ = std::string(constructor_string);
    p.impl_ = std::move(impl);
    return p;
}

bool UrlPattern::matches(const weburl::Url& url) const {
    const Impl& m = *impl_;
    auto view = [](const std::optional<std::string>& s) { return s ? std::string_view(*s) : std::string_view(); };
    char port_buf[8];
    std::string_view port_text;
    if (url.port) {
        auto r = std::to_chars(port_buf, port_buf + sizeof port_buf, *url.port);
        port_text = std::string_view(port_buf, r.ptr - port_buf);
    }
    return m.protocol.matches(url.scheme) && m.hostname.matches(view(url.host)) && m.port.matches(port_text) &&
           m.pathname.matches(url.path) && m.search.matches(view(url.query)) && m.hash.matches(view(url.fragment)) &&
           m.username.matches(url.username) && m.password.matches(url.password);
}

UrlPattern::UrlPattern(const UrlPattern& o)
    : source_(o.source_), impl_(o.impl_ ? std::make_unique<Impl>(*o.impl_) : nullptr) {}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern o) {
    source_ = std::move(o.source_);
    impl_ = std::move(o.impl_);
    return *this;
}
UrlPattern::~UrlPattern() = default;

}  // namespace wvl
