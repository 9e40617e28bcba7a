#include "main/permission_handler.hpp"

#include <webkit2/webkit2.h>

#include <cstring>

#include "weburl/url.hpp"

namespace quennet {

namespace {

bool may_grant(WebKitWebView* view, const char* host) {
    const char* address = webkit_web_view_get_uri(view);
    if (!address || !host) return false;
    auto url = weburl::parse(address);
    if (!url || !url->host) return false;
    return *url->host == std::string_view(host);
}

gboolean page_permission_handler(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    const auto* host = static_cast<const char*>(data);
    GType type = G_OBJECT_TYPE(request);
    bool grantable = g_type_is_a(type, webkit_geolocation_permission_request_get_type()) ||
                     g_type_is_a(type, webkit_user_media_permission_request_get_type());
    if (grantable && may_grant(view, host))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

void free_permission_host(gpointer data, GClosure*) { g_free(data); }

}  // namespace

void install_permission_handler(const std::optional<std::string>& host, WebKitWebView* view) {
    gpointer copy = host ? g_strndup(host->data(), host->size()) : nullptr;
    g_signal_connect_data(view, "permission-request", G_CALLBACK(page_permission_handler), copy,
                          free_permission_host, GConnectFlags(0));
}

}  // namespace quennet
