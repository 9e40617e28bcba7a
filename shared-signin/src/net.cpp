// The four exchanges with the platform API. Request bodies are compact JSON
// objects with their members in ascending byte order of the names.
#include "shared_signin/net.hpp"

#include "json_text.hpp"

namespace shared_signin {
namespace {

std::string one_member(std::string_view name, std::string_view text) {
    std::string body = "{";
    detail::append_json_string(body, name);
    body += ':';
    detail::append_json_string(body, text);
    body += '}';
    return body;
}

// The pointer refers into `reply`, so it must not outlive that object. A reply that is an array, a
// string or null has no members and gives nullptr.
const nlohmann::json* member(const nlohmann::json& reply, const char* name) {
    if (!reply.is_object()) return nullptr;
    auto it = reply.find(name);
    return it == reply.end() ? nullptr : &*it;
}

// A member of another type, null included, is treated like a missing one.
const std::string* string_member(const nlohmann::json& reply, const char* name) {
    const nlohmann::json* m = member(reply, name);
    return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

// Folds each failure of post_json into Unavailable, while a failure found by read_json_reply is
// passed on unchanged.
base::Result<nlohmann::json, NetFailure> exchange(const HttpClient& client, std::string_view path, const std::string& body,
                                                  const std::optional<std::string>& authorization = std::nullopt) {
    auto reply = post_json(client, path, body, authorization, true);
    if (!reply) return base::err(NetFailure::Unavailable);
    return read_json_reply(*reply);
}

}  // namespace

std::string_view net_failure_code(NetFailure failure) {
    switch (failure) {
    case NetFailure::Refused: return "refused";
    case NetFailure::Unavailable: return "unavailable";
    case NetFailure::BadReply: return "bad-reply";
    }
    // Reached only when the value is none of the enumerators.
    return "unavailable";
}

base::Result<std::string, NetFailure> mint_ticket(const HttpClient& client, std::string_view access_token) {
    std::string authorization = "Bearer " + std::string(access_token);
    // The token becomes part of a header, so text that no header may carry stops here, before a
    // request is made.
    if (!is_valid_header_value(authorization)) return base::err(NetFailure::Unavailable);
    auto reply = exchange(client, "/api/sso/ticket", one_member("panel", "ovra-desktop"), authorization);
    if (!reply) return base::err(reply.error());
    const std::string* ticket = string_member(*reply, "ticket");
    // Length is counted in bytes: 15 give BadReply, 16 pass.
    if (!ticket || ticket->size() < 16) return base::err(NetFailure::BadReply);
    // Returns a copy, because `ticket` points into `reply`, which ends with this function.
    return *ticket;
}

base::Result<RedeemedSession, NetFailure> redeem_ticket(const HttpClient& client, std::string_view ticket) {
    auto reply = exchange(client, "/api/sso/client-session", one_member("ticket", ticket));
    if (!reply) return base::err(reply.error());
    const nlohmann::json* user = member(*reply, "user");
    if (!user || !user->is_object()) return base::err(NetFailure::BadReply);
    const std::string* id = string_member(*user, "id");
    // Only the id must be non-empty here; the two tokens below need only be strings.
    if (!id || id->empty()) return base::err(NetFailure::BadReply);
    const std::string* token = string_member(*reply, "token");
    if (!token) return base::err(NetFailure::BadReply);
    const std::string* refresh = string_member(*reply, "refreshToken");
    if (!refresh) return base::err(NetFailure::BadReply);
    return RedeemedSession{*id, *token, *refresh};
}

// Both tokens must be in the reply: a new access token without a refresh token gives BadReply, so
// the caller never gets half a pair.
base::Result<RefreshedTokens, NetFailure> refresh_tokens(const HttpClient& client, std::string_view refresh_token) {
    auto reply = exchange(client, "/api/auth/refresh", one_member("refreshToken", refresh_token));
    if (!reply) return base::err(reply.error());
    const std::string* token = string_member(*reply, "token");
    if (!token) return base::err(NetFailure::BadReply);
    const std::string* refresh = string_member(*reply, "refreshToken");
    if (!refresh) return base::err(NetFailure::BadReply);
    return RefreshedTokens{*token, *refresh};
}

// The outcome is dropped, so callers cannot tell whether the platform received the request.
void logout_everywhere(const HttpClient& client, std::string_view refresh_token) {
    // Written by hand because one_member makes a single text member, while `everywhere` is a bare
    // true. It stands first to keep the names in byte order.
    std::string body = "{\"everywhere\":true,\"refreshToken\":";
    detail::append_json_string(body, refresh_token);
    body += '}';
    (void)post_json(client, "/api/auth/logout", body, std::nullopt, false);
}

}  // namespace shared_signin
