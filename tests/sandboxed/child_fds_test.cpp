// What a child of the program inherits: descriptors 0, 1 and 2, nothing else.
//
// This test binary doubles as the child. Linked under the names `which`,
// `spd-say` and `xdg-open` in a folder first on the program's PATH, and
// started with PQ_FD_PROBE_OUT set, it writes the descriptors it was born
// with to that folder and ends before any test runs.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <glib.h>

#include "command_page.hpp"

namespace {

// Runs before anything of the test: a probe child lists /proc/self/fd (less
// the descriptor of the listing itself) into PQ_FD_PROBE_OUT/<name>.<pid>.
__attribute__((constructor)) void probe_when_asked() {
    const char* out = std::getenv("PQ_FD_PROBE_OUT");
    if (!out) return;
    char listing[4096];
    std::size_t used = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        const int own = dirfd(d);
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
            char target[512] = "";
            char link[300];
            std::snprintf(link, sizeof link, "/proc/self/fd/%s", e->d_name);
            ssize_t n = readlink(link, target, sizeof target - 1);
            if (n > 0) target[n] = '\0';
            int w = std::snprintf(listing + used, sizeof listing - used, "%s %s\n", e->d_name, target);
            if (w > 0 && used + static_cast<std::size_t>(w) < sizeof listing) used += static_cast<std::size_t>(w);
        }
        closedir(d);
    }
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s.%d", out, program_invocation_short_name, static_cast<int>(getpid()));
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!write(fd, listing, used);
        close(fd);
    }
    // `which spd-say` finds the tool; every probe ends well at once.
    _exit(0);
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness::Program;
using harness::read_file;
using harness::Standin;
using nlohmann::json;

// The page makes the program start every kind of child it has: `which` for
// the probe, `spd-say` to cancel and to speak, and `xdg-open` for a .deb
// installer (after which the program ends).
constexpr const char* kChildrenPage = R"JS(
  const available = await call('tts_available', {});
  const speak = await call('tts_speak', { text: 'hello there', lang: 'en-US' });
  const begin = await call('pelko_update_begin', { filename: 'probe.deb' });
  const chunk = await call('pelko_update_chunk', { data: 'QUJD' });
  const install = await call('pelko_update_install', {});
  pqReport('children', { available, speak, begin: !!begin.ok, chunk, install: !!install.ok });
)JS";

TEST(ChildFds, EveryChildGetsTheStandardStreamsOnly) {
    Standin::reset();
    const fs::path base = harness::temp_dir("child-fds");
    const fs::path bin = base / "bin", out = base / "out";
    fs::create_directories(bin);
    fs::create_directories(out);
    const fs::path self = fs::read_symlink("/proc/self/exe");
    for (const char* tool : {"which", "spd-say", "xdg-open"}) fs::create_symlink(self, bin / tool);

    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(kChildrenPage));
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    Program program(cmdpage::program_options({{"PATH", path}, {"PQ_FD_PROBE_OUT", out.string()}}));
    json r = cmdpage::report("children", 60s);
    EXPECT_EQ(r, json({{"available", {{"ok", true}}},
                       {"speak", {{"ok", nullptr}}},
                       {"begin", true},
                       {"chunk", {{"ok", 3}}},
                       {"install", true}}));
    EXPECT_EQ(program.wait(15s), std::optional<int>(0));

    // which (probe, and again before speaking), spd-say (cancel, speak), xdg-open.
    std::map<std::string, int> started;
    for (const auto& e : fs::directory_iterator(out)) {
        const std::string name = e.path().filename().string();
        const std::string tool = name.substr(0, name.rfind('.'));
        ++started[tool];
        SCOPED_TRACE(name);
        std::istringstream lines(read_file(e.path()));
        std::set<int> fds;
        std::string all;
        for (std::string line; std::getline(lines, line);) {
            fds.insert(std::atoi(line.c_str()));
            all += line + "; ";
        }
        EXPECT_EQ(fds, (std::set<int>{0, 1, 2})) << all;
    }
    EXPECT_EQ(started, (std::map<std::string, int>{{"which", 2}, {"spd-say", 2}, {"xdg-open", 1}}));
}

}  // namespace
