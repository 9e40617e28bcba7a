// Answers the main page's permission requests without a prompt: location and
// camera/microphone are granted while the web view shows a page of the start
// address's host; everything else is denied.
#pragma once

#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace quennet {

// Connects "permission-request" of `view`. With no host every request is denied.
void install_permission_handler(const std::optional<std::string>& host, WebKitWebView* view);

}  // namespace quennet
