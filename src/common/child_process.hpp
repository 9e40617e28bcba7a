// Child processes of the page commands: started without a shell, waited for
// with a bound, or left to run and reaped when they end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quennet {

struct ChildCommand {
    // A bare name is looked up on PATH; a name holding "/" is used as a path.
    std::string program;
    std::vector<std::string> args;  // after argv[0], which is `program`
    // Standard output and standard error on the null device; otherwise all
    // three streams are inherited. Standard input is always inherited.
    bool quiet = false;
};

// Starts the child with the program's environment and working directory,
// and with no descriptor of the program but 0, 1 and 2.
// The error is the page's text: the system error text, or the NUL text when
// an argument holds a NUL byte.
base::Result<pid_t, std::string> start_child(const ChildCommand& command);

// The text of an argument that cannot be handed to a child process.
inline constexpr const char* kNulInArgumentText = "nul byte found in provided data";

// Waits for `pid` to end, at most `bound`; a child still running then is
// killed and reaped. Gives the wait status when it ended by itself.
std::optional<int> wait_child_bounded(pid_t pid, std::chrono::milliseconds bound);

// Collects `pid` when it ends, without anyone waiting for it. Only this pid
// is ever reaped, never another child of the program.
void reap_when_done(pid_t pid);

}  // namespace quennet
