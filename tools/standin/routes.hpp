// The stand-in's routes, the same on its https and http servers.
#pragma once

#include <string>

#include "store.hpp"

namespace httplib { class Server; }

namespace standin {

// `scheme` is "https" or "http": the scheme of the addresses that `server`
// answers for (pages are looked up by scheme, host and path).
void install_routes(httplib::Server& server, Store& store, const std::string& scheme);

}  // namespace standin
