// The page side of the command bridge: the injected page-API script, the
// per-process key that only that script holds, and the message handler name.
#pragma once

#include <string>
#include <string_view>

namespace wvl::detail {

// The name of the script message handler pages post commands to.
inline constexpr std::string_view kIpcHandler = "wvl";

// 128 random bits as 32 lower-case hex digits, the same for the whole process.
const std::string& ipc_key();

// The user script that installs the page API in a top frame: the page-API
// function applied to the key and the handler name. Empty when the layer
// carries no page-API script.
std::string page_api_injection();

}  // namespace wvl::detail
