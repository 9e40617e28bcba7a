// The program entry.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "main/app_assembly.hpp"
#include "common/start_address.hpp"
#include "main/switches.hpp"

namespace {

std::vector<std::string> read_args(int argc, char** argv) { return {argv, argv + argc}; }

// Sets `name` to "1". Only called before any other thread exists.
void set_env_default_one(const char* name) {
    if (setenv(name, "1", 1) != 0) {
        std::fprintf(stderr, "failed to set the environment variable %s to \"1\": %s\n", name, std::strerror(errno));
        std::abort();
    }
}

int shell_main(int argc, char** argv) {
    if (auto status = quennet::run_signin_switches(read_args(argc, argv))) return *status;

    for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"})
        if (!std::getenv(name)) set_env_default_one(name);

    quennet::MainWindowSettings settings;
    settings.start_url = quennet::choose_start_url(read_args(argc, argv));
    settings.title = quennet::window_title_for_locale();
    return quennet::assemble_and_run(std::move(settings));
}

}  // namespace

int main(int argc, char** argv) { return shell_main(argc, argv); }
