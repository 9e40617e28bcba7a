/*
 * Makes, checks and writes out the record that holds a user id and its refresh token. create() and
 * valid() apply the same two checks, so a fresh record passes valid() until a field is changed.
 * to_json() writes the fields as they are, so a caller who filled them by hand has to check first.
 */
#include "shared_signin/record.hpp"

#include <time.h>

#include "json_text.hpp"

namespace shared_signin {
namespace {

bool is_alnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool token_has_bad_char(std::string_view text) {
    for (unsigned char c : text) {
        if (is_alnum(c)) continue;
        switch (c) {
        case '+': case '-': case '.': case '/': case '=': case '_': case '~':
            continue;
        default:
            return true;
        }
    }
    return false;
}

bool user_id_is_valid(std::string_view id) {
    // Sizes are in bytes: 64 pass, 65 do not.
    if (id.empty() || id.size() > 64) return false;
    for (unsigned char c : id)
        if (!is_alnum(c) && c != '_' && c != '-') return false;
    return true;
}

bool refresh_token_is_valid(std::string_view token) {
    return token.size() >= 16 && token.size() <= 4096 && !token_has_bad_char(token);
}

std::int64_t now_ms() {
    timespec ts{};
    // A failed clock or a time before 1970 gives 0. Otherwise 5 s and 250000000 ns give 5 * 1000 +
    // 250 = 5250.
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::optional<SharedRecord> SharedRecord::create(std::string_view user_id, std::string_view refresh_token) {
    // Nothing is built from a bad part, so callers must handle nullopt.
    if (!user_id_is_valid(user_id) || !refresh_token_is_valid(refresh_token)) return std::nullopt;
    SharedRecord record;
    record.v = 1;
    record.user_id = std::string(user_id);
    record.refresh_token = std::string(refresh_token);
    record.updated_at = now_ms();
    return record;
}

bool SharedRecord::valid() const {
    return v == 1 && user_id_is_valid(user_id) && refresh_token_is_valid(refresh_token);
}

std::string SharedRecord::to_json() const {
    std::string out = "{\"v\":" + std::to_string(static_cast<unsigned>(v)) + ",\"user_id\":";
    detail::append_json_string(out, user_id);
    out += ",\"refresh_token\":";
    detail::append_json_string(out, refresh_token);
    out += ",\"updated_at\":" + std::to_string(updated_at) + "}";
    return out;
}

}  // namespace shared_signin
