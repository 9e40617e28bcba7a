// Runs a program with its standard output and error captured.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "harness/harness.hpp"

extern char** environ;

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Reads what is there without blocking; closes the descriptor at its end.
void read_available(int& fd, std::string& into) {
    char buf[65536];
    while (fd >= 0) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            ::close(fd);
            fd = -1;
        } else if (errno == EINTR) {
            continue;
        } else {
            if (errno != EAGAIN) {
                ::close(fd);
                fd = -1;
            }
            return;
        }
    }
}

int status_code(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

}  // namespace

Program::Program(Options options) {
    std::string path = options.path.empty() ? program_path() : options.path;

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
    for (auto& l : env_lines) envp.push_back(l.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that what it leaves behind can be ended with it.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all_default;
    sigemptyset(&none);
    sigemptyset(&all_default);
    sigaddset(&all_default, SIGPIPE);
    sigaddset(&all_default, SIGTERM);
    sigaddset(&all_default, SIGINT);
    sigaddset(&all_default, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all_default);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    bool search = path.find('/') == std::string::npos;
    int rc = search ? posix_spawnp(&pid_, path.c_str(), &fa, &attr, argv.data(), envp.data())
                    : posix_spawn(&pid_, path.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(rc);
        pid_ = -1;
        ::close(out[0]);
        ::close(err[0]);
        status_ = 127;
        return;
    }
    out_fd_ = out[0];
    err_fd_ = err[0];
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

Program::~Program() {
    terminate();
    if (pid_ > 0) ::kill(-pid_, SIGKILL);  // anything left in its process group
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
}

void Program::drain() {
    read_available(out_fd_, out_);
    read_available(err_fd_, err_);
}

std::optional<int> Program::wait(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        drain();
        if (status_) return status_;
        int wstatus = 0;
        pid_t r = ::waitpid(pid_, &wstatus, WNOHANG);
        if (r == pid_) {
            status_ = status_code(wstatus);
            // Its children may still hold the pipes open: take what is there.
            std::this_thread::sleep_for(20ms);
            drain();
            return status_;
        }
        if (r < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid " << pid_ << ": " << std::strerror(errno);
            status_ = -1;
            return status_;
        }
        auto now = Clock::now();
        if (now >= deadline) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        ::poll(fds, 2, static_cast<int>(std::min<long>(left.count(), 20)));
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
        bool ended = wait(0ms).has_value();
        if (err_.find(needle) != std::string::npos) return true;
        if (ended || Clock::now() >= deadline) return false;
        pollfd fds[1] = {{err_fd_, POLLIN, 0}};
        ::poll(fds, 1, 20);
    }
}

void Program::terminate() {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGTERM);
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
    return {status.value_or(-1), p.stdout_text(), p.stderr_text()};
}

}  // namespace harness
