// The layer's own URI scheme, serving the application's compiled-in assets.
#pragma once

#include <string_view>

#include "wvl/context.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace wvl::detail {

inline constexpr std::string_view kLocalScheme = "wvl";
inline constexpr std::string_view kLocalOrigin = "wvl://localhost";

// True for an address of the local content (any path under its origin).
bool is_local_url(std::string_view uri);

// The content type of a served file, by the extension of its path.
std::string_view content_type_for(std::string_view path);

// Registers the scheme on `context`, serving `assets` (copied; their bytes
// stay in place).
void register_local_scheme(WebKitWebContext* context, const Context& app_context);

}  // namespace wvl::detail
