// Assembles the application from the page-command handler,
// the setup step and the compiled context, and runs it.
#pragma once

#include <string>

namespace quennet {

// The main window's title and start address, handed to the setup step once.
struct MainWindowSettings {
    std::string title;
    std::string start_url;
};

// Builds the context on the start-up thread, builds the application and runs
// its loop. Gives the loop's exit code; stops the process itself when the
// context or the application cannot be built.
int assemble_and_run(MainWindowSettings settings);

}  // namespace quennet
