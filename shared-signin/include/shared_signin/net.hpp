// The platform's sign-in web exchanges over HTTPS.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace shared_signin {

// A blocking HTTPS client for the platform API. Each call runs on the
// caller's thread; it raises no signals, follows no redirects and speaks
// https only, so a token never goes anywhere else.
struct HttpClient {
    std::optional<std::chrono::milliseconds> connect_timeout;  // none: the library's own
    std::chrono::milliseconds request_timeout{8000};           // until the headers; again for a 2xx body
    std::optional<std::string> user_agent;                     // none: the library's own
};

// Connect 4 s, request 8 s, User-Agent "PelkoDesktop-Signin/0.1.0"; when such a
// client cannot be set up, the library defaults with a 30 s request time-out.
HttpClient signin_http_client();

enum class NetFailure { Refused, Unavailable, BadReply };

// "refused", "unavailable" or "bad-reply".
std::string_view net_failure_code(NetFailure failure);

// A response as received: its status and, for a 2xx status when the body was
// wanted, the body or the fact that it could not be read in time.
struct HttpReply {
    long status = 0;
    bool body_read = false;
    std::string body;
};

// POSTs `body` (JSON) to the API origin followed by `path`. None when the
// request was not sent or no response arrived in time.
std::optional<HttpReply> post_json(const HttpClient& client, std::string_view path, const std::string& body,
                                   const std::optional<std::string>& authorization, bool want_body);

// Status 401/403: refused; other statuses outside 2xx: unavailable; a body
// that was not read in time or is not one JSON value: bad-reply.
base::Result<nlohmann::json, NetFailure> read_json_reply(const HttpReply& reply);

// True when the text may stand in an HTTP header value: no control
// character other than tab, and no DEL.
bool is_valid_header_value(std::string_view value);

struct RedeemedSession {
    std::string user_id;
    std::string token;
    std::string refresh_token;
};

struct RefreshedTokens {
    std::string token;
    std::string refresh_token;
};

// The exchanges. Texts are sent exactly as passed.
base::Result<std::string, NetFailure> mint_ticket(const HttpClient& client, std::string_view access_token);
base::Result<RedeemedSession, NetFailure> redeem_ticket(const HttpClient& client, std::string_view ticket);
base::Result<RefreshedTokens, NetFailure> refresh_tokens(const HttpClient& client, std::string_view refresh_token);
// Sends the sign-out everywhere and drops whatever happens.
void logout_everywhere(const HttpClient& client, std::string_view refresh_token);

}  // namespace shared_signin
