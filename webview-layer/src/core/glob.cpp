// Label globs: '*' matches any run of bytes, everything else matches itself.
#include "wvl/acl.hpp"

namespace wvl {

base::Result<Glob, std::string> Glob::compile(std::string_view pattern) {
    Glob g;
    g.source_ = std::string(pattern);
    g.has_star_ = pattern.find('*') != std::string_view::npos;
    if (!g.has_star_) {
        g.parts_.emplace_back(pattern);
        return g;
    }
    g.leading_star_ = pattern.front() == '*';
    g.trailing_star_ = pattern.back() == '*';
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t star = pattern.find('*', start);
        if (star == std::string_view::npos) star = pattern.size();
        if (star > start) g.parts_.emplace_back(pattern.substr(start, star - start));
        start = star + 1;
    }
    return g;
}

bool Glob::matches(std::string_view text) const {
    if (!has_star_) return text == parts_.front();

    std::size_t first = 0, last = parts_.size();
    // A literal head must be a prefix and a literal tail a suffix; they may
    // not overlap, so the tail is cut off before the middle parts are sought.
    if (!leading_star_) {
        const std::string& head = parts_[first++];
        if (!text.starts_with(head)) return false;
        text.remove_prefix(head.size());
    }
    if (!trailing_star_ && last > first) {
        const std::string& tail = parts_[--last];
        if (!text.ends_with(tail)) return false;
        text.remove_suffix(tail.size());
    }
    // Between stars, taking each part at its leftmost place never loses a match.
    for (std::size_t i = first; i < last; ++i) {
        std::size_t at = text.find(parts_[i]);
        if (at == std::string_view::npos) return false;
        text.remove_prefix(at + parts_[i].size());
    }
    return true;
}

}  // namespace wvl
