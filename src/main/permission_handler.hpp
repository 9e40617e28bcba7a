// Answers the main page's permission requests without a prompt: location and
// camera/microphone are granted while the requesting document is a page of
// the start address's host; everything else is denied.
#pragma once

#include <optional>
#include <string>

#include "wvl/app.hpp"

namespace quennet {

// The main window's permission handler for the host of the start address.
// With no host every request is denied.
wvl::PermissionHandler page_permission_handler(std::optional<std::string> host);

// One decision: the request's kind may be granted, and its document's host
// equals `host` byte for byte (scheme, port, path and query are free).
bool may_grant(const std::optional<std::string>& host, const wvl::PermissionRequest& request);

}  // namespace quennet
