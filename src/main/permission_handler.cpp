#include "main/permission_handler.hpp"

#include "weburl/url.hpp"

namespace quennet {

bool may_grant(const std::optional<std::string>& host, const wvl::PermissionRequest& request) {
    if (request.kind != wvl::PermissionKind::Geolocation && request.kind != wvl::PermissionKind::UserMedia)
        return false;
    if (!host || request.document_url.empty()) return false;
    auto url = weburl::parse(request.document_url);
    return url && url->host && *url->host == *host;
}

wvl::PermissionHandler page_permission_handler(std::optional<std::string> host) {
    return [host = std::move(host)](const wvl::PermissionRequest& request) { return may_grant(host, request); };
}

}  // namespace quennet
