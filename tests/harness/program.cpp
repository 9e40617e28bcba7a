// Runs a program with its standard output and error captured.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "harness/harness.hpp"

// Starts a child process with posix_spawn, collects its stdout and stderr on a reader thread and
// reports its exit status. The reader fills the strings in Pipes under a mutex, and drain copies
// them into the Program for callers. wait polls waitpid and stores the status, which later calls
// return without asking the system again. The destructor ends the child, then its process group,
// then the reader.
extern char** environ;

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Folds a wait status into one number as shells do: exit code 3 stays 3, death by signal 9 gives
// 128 + 9 = 137.
int status_code(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

}  // namespace

// The thread empties both pipes without help from the caller, since a full pipe would block the
// child while wait sleeps. The reader changes out, err and fds under mu, so other threads must
// hold it to look at them.
struct Program::Pipes {
    std::mutex mu;
    std::condition_variable grew;  // new output, or both pipes ended
    std::string out, err;
    int fds[2] = {-1, -1};         // stdout, stderr (read ends)
    int wake[2] = {-1, -1};        // written to stop the reader
    std::thread reader;

    Pipes(int out_fd, int err_fd) : fds{out_fd, err_fd} {
        if (pipe2(wake, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
        reader = std::thread([this] { run(); });
    }
    ~Pipes() {
        // Gets the reader out of a poll that has no timeout, even while some process still holds a
        // pipe open. The descriptors are closed after the join, when run no longer uses them.
        if (wake[1] >= 0) (void)!::write(wake[1], "x", 1);
        if (reader.joinable()) reader.join();
        for (int fd : {fds[0], fds[1], wake[0], wake[1]})
            if (fd >= 0) ::close(fd);
    }

    void run() {
        char buf[65536];
        for (;;) {
            // poll skips negative descriptors and leaves their revents at 0, so a pipe that has
            // ended drops out while the other is still read.
            pollfd p[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (fds[0] < 0 && fds[1] < 0) return;
            if (::poll(p, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p[2].revents) return;
            for (int i = 0; i < 2; ++i) {
                if (!p[i].revents) continue;
                ssize_t n = ::read(fds[i], buf, sizeof buf);
                std::lock_guard lock(mu);
                if (n > 0) {
                    (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    ::close(fds[i]);
                    fds[i] = -1;
                }
                grew.notify_all();
            }
        }
    }
};

Program::Program(Options options) {
    std::string path = options.path.empty() ? program_path() : options.path;

    // Keyed by name, so an override replaces the inherited value. unset_env is applied before env:
    // a name in both ends up set. "A=b=c" splits at its first '=' into A and "b=c".
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (auto& name : options.unset_env) env.erase(name);
    for (auto& [k, v] : options.env) env[k] = v;
    std::vector<std::string> env_lines;
    for (auto& [k, v] : env) env_lines.push_back(k + "=" + v);

    std::vector<char*> argv{path.data()};
    for (auto& a : options.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // Pointers are taken once env_lines is complete, since growing the vector could move its
    // strings.
    for (auto& l : env_lines) envp.push_back(l.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        status_ = 127;
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The copies at 1 and 2 do not carry close-on-exec, so they survive the exec while the pipe's
    // own descriptors do not.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that what it leaves behind can be ended with it.
    posix_spawnattr_setpgroup(&attr, 0);
    // A signal mask and ignored signals are inherited through exec; these sets keep the test
    // process's own settings for them out of the child.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGCHLD, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    bool search = path.find('/') == std::string::npos;
    int rc = search ? posix_spawnp(&pid_, path.c_str(), &fa, &attr, argv.data(), envp.data())
                    : posix_spawn(&pid_, path.c_str(), &fa, &attr, argv.data(), envp.data());
    // The write ends closed below must not stay open in the parent, or the reader would never see
    // end of file.
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(rc);
        // Keeps terminate and the destructor from signalling a process that was never started.
        pid_ = -1;
        ::close(out[0]);
        ::close(err[0]);
        status_ = 127;
        return;
    }
    pipes_ = std::make_unique<Pipes>(out[0], err[0]);
}

Program::~Program() {
    terminate();
    // The group's id equals pid_, because the child was spawned with process group 0.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);  // anything left in its process group
    pipes_.reset();
}

void Program::drain() {
    if (!pipes_) return;
    std::lock_guard lock(pipes_->mu);
    out_ = pipes_->out;
    err_ = pipes_->err;
}

// Checks the child before the deadline, so a timeout of 0 ms still makes one full check. On a
// timeout the output so far is copied and the child keeps running.
std::optional<int> Program::wait(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (status_) {
            drain();
            return status_;
        }
        int wstatus = 0;
        pid_t r = ::waitpid(pid_, &wstatus, WNOHANG);
        if (r == pid_) {
            status_ = status_code(wstatus);
            // Its output may still be in the pipes (which its children may
            // hold open): give the reader a moment to take it.
            if (pipes_) {
                std::unique_lock lock(pipes_->mu);
                pipes_->grew.wait_for(lock, 200ms, [&] { return pipes_->fds[0] < 0 && pipes_->fds[1] < 0; });
            }
            drain();
            return status_;
        }
        if (r < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid " << pid_ << ": " << std::strerror(errno);
            status_ = -1;
            return status_;
        }
        if (Clock::now() >= deadline) {
            drain();
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::string Program::stdout_text() {
    drain();
    return out_;
}

std::string Program::stderr_text() {
    drain();
    return err_;
}

bool Program::wait_stderr(std::string_view needle, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // This call also refreshes err_, so the child's last output is searched before its end can
        // turn the answer to false.
        bool ended = wait(0ms).has_value();
        if (err_.find(needle) != std::string::npos) return true;
        if (ended || Clock::now() >= deadline || !pipes_) return false;
        std::unique_lock lock(pipes_->mu);
        pipes_->grew.wait_for(lock, 20ms);
    }
}

void Program::terminate() {
    // With a status stored, the pid may already have been collected and could belong to another
    // process.
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGTERM);
    // Tests whether there is a status, not its value: exit code 0 counts as ended.
    if (wait(5s)) return;
    ::kill(pid_, SIGKILL);
    if (!wait(5s)) ADD_FAILURE() << "process " << pid_ << " does not end";
}

RunResult run_program(Program::Options options, std::chrono::milliseconds timeout) {
    std::string what = options.path.empty() ? program_path() : options.path;
    Program p(std::move(options));
    auto status = p.wait(timeout);
    if (!status) {
        ADD_FAILURE() << what << " still runs after " << timeout.count() << " ms";
        p.terminate();
    }
    // status was taken before terminate, so a timed-out run gives -1 whatever the program then
    // exits with. The texts include what it wrote while ending.
    return {status.value_or(-1), p.stdout_text(), p.stderr_text()};
}

}  // namespace harness
