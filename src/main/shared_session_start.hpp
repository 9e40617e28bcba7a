// The first page of the main window: a sign-in hand-off when another desktop
// program of the platform left a shared sign-in, else the start address.
#pragma once

#include <string>

namespace quennet {

std::string start_shared_session(const std::string& start_url);

}  // namespace quennet
