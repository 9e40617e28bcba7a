// The platform's hand-off address, opened with a freshly minted ticket.
#pragma once

#include <string>
#include <string_view>

namespace shared_signin {

// "{api origin}/api/sso/session?ticket={ticket}&next={next path}", both values
// percent-encoded.
std::string handoff_url(std::string_view ticket, std::string_view next_path);

// Every byte but ASCII letters, digits and "-._~" as "%XX" (upper-case hex).
std::string percent_encode_component(std::string_view text);

// The path, query and fragment of an address (or of a bare path), beginning
// with exactly one "/"; "/" when there are none.
std::string next_path_of(std::string_view address);

}  // namespace shared_signin
