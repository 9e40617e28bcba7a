// The blocking HTTPS client of the sign-in exchanges, on libcurl with OpenSSL.
//
// A request runs on the caller's thread through a private multi handle, so
// that the two time-outs are kept exactly: the request time-out runs from the
// start until the response headers are in, and a 2xx body that is wanted gets
// the same time again, counted from the end of the headers. The connection
// time-out covers the name look-up; a resolver that does not answer is left
// behind on its thread (CURLOPT_QUICK_EXIT) instead of being waited for. No signals
// (CURLOPT_NOSIGNAL), https only, no redirects: a 3xx answer is just a status.
// Nothing of a request or a reply is ever logged.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/handle.hpp"
#include "build_settings.hpp"
#include "shared_signin/net.hpp"

namespace shared_signin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "PelkoDesktop-Signin/0.1.0";
constexpr std::size_t kMaxBody = 16u << 20;  // a larger reply is not one of ours
constexpr int kMaxJsonDepth = 128;

using Easy = base::handle<CURL, curl_easy_cleanup>;
using Multi = base::handle<CURLM, curl_multi_cleanup>;
using Slist = base::handle<curl_slist, curl_slist_free_all>;

bool global_init() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

// The options every request of `client` carries; false when one is refused.
bool apply_client_options(CURL* h, const HttpClient& client) {
    bool ok = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // A name look-up that outlives the time-outs is left to end on its own
    // thread: removing the handle never waits for the resolver.
    ok = ok && curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    if (client.connect_timeout)
        ok = ok && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.connect_timeout->count())) == CURLE_OK;
    if (client.user_agent) ok = ok && curl_easy_setopt(h, CURLOPT_USERAGENT, client.user_agent->c_str()) == CURLE_OK;
    return ok;
}

bool can_build(const HttpClient& client) {
    if (!global_init()) return false;
    Easy probe(curl_easy_init());
    return probe && apply_client_options(probe.get(), client);
}

struct Transfer {
    CURL* handle = nullptr;
    bool want_body = false;
    bool headers_done = false;
    bool stop = false;       // the reply is complete as far as we want it
    bool too_large = false;
    long status = 0;
    Clock::time_point body_deadline;
    std::chrono::milliseconds body_time{0};
    std::string body;
};

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const bool blank = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
    if (blank) {
        long code = 0;
        curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 200) {  // 1xx heads are interim
            t->headers_done = true;
            t->status = code;
            t->body_deadline = Clock::now() + t->body_time;
            if (!t->want_body || code < 200 || code > 299) t->stop = true;
        }
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->stop) return CURL_WRITEFUNC_ERROR;
    if (t->body.size() + n > kMaxBody) {
        t->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    try {
        t->body.append(data, n);
    } catch (...) {
        // No exception may cross libcurl: an unreadable body.
        t->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// Deepest nesting of arrays and objects in a JSON text (strings skipped).
int json_depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

HttpClient signin_http_client() {
    HttpClient client;
    client.connect_timeout = 4000ms;
    client.request_timeout = 8000ms;
    client.user_agent = kUserAgent;
    if (can_build(client)) return client;
    HttpClient fallback;
    fallback.connect_timeout.reset();
    fallback.request_timeout = 30000ms;
    fallback.user_agent.reset();
    if (can_build(fallback)) return fallback;
    std::fputs("[pelko-signin] fatal: the HTTP client cannot be built\n", stderr);
    std::abort();
}

bool is_valid_header_value(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

std::optional<HttpReply> post_json(const HttpClient& client, std::string_view path, const std::string& body,
                                   const std::optional<std::string>& authorization, bool want_body) {
    if (!global_init()) return std::nullopt;
    Easy easy(curl_easy_init());
    Multi multi(curl_multi_init());
    if (!easy || !multi || !apply_client_options(easy.get(), client)) return std::nullopt;
    CURL* h = easy.get();

    const std::string url = std::string(settings::api_origin) + std::string(path);
    curl_slist* raw = curl_slist_append(nullptr, "Content-Type: application/json");
    Slist headers(raw);
    if (raw) raw = curl_slist_append(raw, "Expect:");  // no 100-continue round trip
    if (raw && authorization) raw = curl_slist_append(raw, ("Authorization: " + *authorization).c_str());
    if (!raw) return std::nullopt;

    Transfer t;
    t.handle = h;
    t.want_body = want_body;
    t.body_time = client.request_timeout;
    bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HEADERDATA, &t) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, &t) == CURLE_OK;
    // A backstop only; the loop below keeps the two time-outs itself.
    ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(2 * client.request_timeout.count() + 1000)) == CURLE_OK;
    if (!ok || curl_multi_add_handle(multi.get(), h) != CURLM_OK) return std::nullopt;

    const auto request_deadline = Clock::now() + client.request_timeout;
    bool finished = false, failed = false, timed_out = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            failed = true;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                finished = true;
                failed = msg->data.result != CURLE_OK;
            }
        }
        if (t.stop || finished) break;
        const auto now = Clock::now();
        const auto until = t.headers_done ? t.body_deadline : request_deadline;
        if (now >= until) {
            timed_out = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::min<long long>(left, 100)), nullptr);
    }
    curl_multi_remove_handle(multi.get(), h);

    if (!t.headers_done) return std::nullopt;  // not sent, or no response in time
    HttpReply reply;
    reply.status = t.status;
    if (t.want_body && t.status >= 200 && t.status <= 299) {
        reply.body_read = finished && !failed && !timed_out && !t.too_large;
        if (reply.body_read) reply.body = std::move(t.body);
    }
    return reply;
}

base::Result<nlohmann::json, NetFailure> read_json_reply(const HttpReply& reply) {
    if (reply.status == 401 || reply.status == 403) return base::err(NetFailure::Refused);
    if (reply.status < 200 || reply.status > 299) return base::err(NetFailure::Unavailable);
    if (!reply.body_read || json_depth(reply.body) > kMaxJsonDepth) return base::err(NetFailure::BadReply);
    nlohmann::json value = nlohmann::json::parse(reply.body, nullptr, false);
    if (value.is_discarded()) return base::err(NetFailure::BadReply);
    return value;
}

}  // namespace shared_signin
