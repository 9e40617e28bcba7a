// The switches that report or end the shared sign-in without opening a window.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quennet {

// Scans the whole argument list (args[0] is the program path). When one of the
// sign-in switches is present it runs that path, prints its lines and returns
// the exit status; when none is present it returns no value and prints nothing.
std::optional<int> run_signin_switches(const std::vector<std::string>& args);

}  // namespace quennet
