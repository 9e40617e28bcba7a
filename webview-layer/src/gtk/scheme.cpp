/*
 * Answers page requests for the layer's own scheme out of the asset store and tells local
 * addresses from others. Registration hands WebKit a heap copy of the assets and the content
 * security policy, and WebKit passes that copy back with each request. A request then goes from
 * the exception guard to the path lookup, which picks a body and a content type, and ends in one
 * function that builds the WebKit response. The address helpers keep no state and work without
 * registration.
 */
#include "scheme.hpp"

#include <webkit2/webkit2.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "base/gobj.hpp"
#include "wvl/app.hpp"

namespace wvl {

std::string local_url(std::string_view path) {
    std::string url(detail::kLocalOrigin);
    if (path.empty() || path.front() != '/') url += '/';
    url += path;
    return url;
}

namespace detail {

namespace {

struct SchemeData {
    Assets assets;
    std::optional<std::string> csp;
};

// Lowers the characters of `s` but not those of `suffix`, so the suffix must be given in lower
// case. The folding is ASCII and does not depend on the locale.
bool ends_with_ci(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    auto tail = s.substr(s.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (g_ascii_tolower(tail[i]) != suffix[i]) return false;
    return true;
}

GInputStream* stream_of(std::string body) {
    // The string moves to the heap so that its bytes outlive this call without being copied. The
    // GBytes deletes it when the last reference goes, and the stream holds a reference of its own.
    auto* owned = new std::string(std::move(body));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                         [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    return g_memory_input_stream_new_from_bytes(bytes);
}

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
             std::string_view type, const std::optional<std::string>& csp) {
    // Taken before the body is moved away on the next line, since a moved-from string has no
    // dependable size.
    auto size = static_cast<gint64>(body.size());
    auto stream = base::GRef<GInputStream>::adopt(stream_of(std::move(body)));
    auto response = base::GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
    std::string type_text(type);
    webkit_uri_scheme_response_set_content_type(response.get(), type_text.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type_text.c_str());
    // The policy goes out with HTML bodies alone; scripts, images and the plain-text 404 answer
    // carry none.
    if (csp && type.starts_with("text/html")) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_path(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto& data = *static_cast<const SchemeData*>(user_data);
    const char* raw = webkit_uri_scheme_request_get_path(request);
    // A malformed escape makes GLib return null, which becomes an empty path here and so ends at
    // "/index.html".
    base::GStr unescaped(g_uri_unescape_string(raw ? raw : "", nullptr));
    std::string path = unescaped ? unescaped.get() : "";
    // A directory address gets its index page: "/docs/" becomes "/docs/index.html". This step also
    // leaves the path non-empty, which the front() call below relies on.
    if (path.empty() || path.back() == '/') path += "index.html";
    if (path.front() != '/') path.insert(path.begin(), '/');

    std::optional<std::string> body = data.assets.get(path);
    if (!body) {
        respond(request, 404, "Not Found", "not found: " + path, "text/plain; charset=utf-8", std::nullopt);
        return;
    }
    respond(request, 200, "OK", std::move(*body), content_type_for(path), data.csp);
}

// WebKit calls this from C code, which a C++ exception must not unwind through. Whatever is thrown
// becomes a failed request instead, so the page still gets an answer.
void serve(WebKitURISchemeRequest* request, gpointer user_data) {
    try {
        serve_path(request, user_data);
    } catch (...) {
        base::GErr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the local page could not be served"));
        webkit_uri_scheme_request_finish_error(request, error.get());
    }
}

}  // namespace

bool is_local_url(std::string_view uri) {
    if (!uri.starts_with(kLocalOrigin)) return false;
    auto rest = uri.substr(kLocalOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".xml", "application/xml"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".mp3", "audio/mpeg"},
    }};
    // Since the entries begin with a dot, none is the ending of another and their order does not
    // matter: "/app.mjs" does not match ".js". New entries must be in lower case.
    for (const auto& [ext, type] : types)
        if (ends_with_ci(path, ext)) return type;
    return "application/octet-stream";
}

void register_local_scheme(WebKitWebContext* context, const Context& app_context) {
    // Belongs to the context from here on, which frees it through the destroy callback below.
    auto* data = new SchemeData{app_context.assets, app_context.config.content_security_policy};
    std::string scheme(kLocalScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, data,
                                           [](gpointer p) { delete static_cast<SchemeData*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace detail
}  // namespace wvl
