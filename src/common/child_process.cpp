#include "common/child_process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <glib.h>

#include "base/text.hpp"

extern char** environ;

namespace quennet {

namespace {

// Owns the spawn attributes and file actions for one start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int wait_interrupted(pid_t pid, int* status, int flags) {
    for (;;) {
        pid_t r = waitpid(pid, status, flags);
        if (r >= 0) return static_cast<int>(r);
        if (errno != EINTR) return -1;
    }
}

long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits until `pid` has ended or `ms` passed; true when it has ended (and is
// still unreaped). A pidfd wakes us at once; without one we poll briefly.
bool wait_exit_for(pid_t pid, long long ms) {
    long long deadline = now_ms() + ms;
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        bool ended = false;
        for (;;) {
            long long left = deadline - now_ms();
            if (left < 0) left = 0;
            pollfd p{fd, POLLIN, 0};
            int r = poll(&p, 1, static_cast<int>(left));
            if (r > 0) { ended = true; break; }
            if (r == 0) break;
            if (errno != EINTR) break;
        }
        close(fd);
        return ended;
    }
#endif
    long step_us = 100;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        if (now_ms() >= deadline) return false;
        timespec ts{0, step_us * 1000};
        nanosleep(&ts, nullptr);
        if (step_us < 5000) step_us *= 2;
    }
}

}  // namespace

base::Result<pid_t, std::string> start_child(const ChildCommand& command) {
    std::vector<char*> argv;
    argv.reserve(command.args.size() + 2);
    auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    if (has_nul(command.program)) return base::err(std::string(kNulInArgumentText));
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const std::string& a : command.args) {
        if (has_nul(a)) return base::err(std::string(kNulInArgumentText));
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (command.quiet) {
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
    }
    // The child gets descriptors 0, 1 and 2 only: libraries open files
    // without close-on-exec (random sources, /proc and cgroup files).
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1); rc != 0)
        return base::err(base::os_error_text(rc));
    // The child starts with no blocked signals and SIGPIPE at its default,
    // whatever the toolkit's threads have set up for themselves.
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &pipe);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = command.program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ)
                 : posix_spawn(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) return base::err(base::os_error_text(rc));
    return pid;
}

std::optional<int> wait_child_bounded(pid_t pid, std::chrono::milliseconds bound) {
    int status = 0;
    if (wait_exit_for(pid, bound.count())) {
        if (wait_interrupted(pid, &status, 0) == pid) return status;
        return std::nullopt;
    }
    kill(pid, SIGKILL);
    wait_interrupted(pid, &status, 0);
    return std::nullopt;
}

void reap_when_done(pid_t pid) {
    // GLib's child watch waits for this pid alone and closes it on the loop.
    g_child_watch_add_full(G_PRIORITY_DEFAULT, pid,
                           [](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr, nullptr);
}

}  // namespace quennet
