// The sign-in record shared by all of the platform's desktop programs of one user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shared_signin {

struct SharedRecord {
    std::uint8_t v = 1;          // format version
    std::string user_id;         // 1 to 64 bytes of [A-Za-z0-9_-]
    std::string refresh_token;   // 16 to 4096 bytes of the token alphabet
    std::int64_t updated_at = 0; // milliseconds since the Unix epoch

    // A new record for these texts, taken exactly as passed, made now; none
    // when either text breaks its rule.
    static std::optional<SharedRecord> create(std::string_view user_id, std::string_view refresh_token);

    // The stored text: compact JSON with the members v, user_id, refresh_token,
    // updated_at in this order.
    std::string to_json() const;

    // Version 1 with a valid user id and a valid token.
    bool valid() const;
};

// True when a byte lies outside the token alphabet: ASCII letters, digits and
// "+-./=_~". False for the empty text.
bool token_has_bad_char(std::string_view text);

bool user_id_is_valid(std::string_view user_id);
bool refresh_token_is_valid(std::string_view token);

// The wall clock in milliseconds since the Unix epoch; 0 before the epoch.
std::int64_t now_ms();

}  // namespace shared_signin
