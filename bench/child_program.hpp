// A benchmark driver's view of one child program that speaks the page-driver
// protocol (page_driver.hpp): started with its own empty data and cache
// folders and the program's WebKit environment defaults, steered over its
// standard input, read on its standard output, its standard error kept in a
// log beside the folders.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace bench {

class Child {
public:
    Child(std::string name, std::vector<std::string> argv, const std::filesystem::path& dir) : name_(std::move(name)) {
        int to_child[2], from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        std::filesystem::path home = dir / name_;
        std::filesystem::create_directories(home / "data");
        std::filesystem::create_directories(home / "cache");
        log_ = (dir / (name_ + ".log")).string();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (log >= 0) dup2(log, 2);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
            // The defaults the program itself sets when they are unset.
            setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
            setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        in_ = to_child[1];
        out_ = from_child[0];
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    ~Child() {
        if (pid_ <= 0) return;
        send("quit");
        close(in_);
        close(out_);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    const std::string& name() const { return name_; }
    pid_t pid() const { return pid_; }

    void send(const std::string& line) {
        std::string text = line + "\n";
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            ssize_t n = write(in_, p, left);
            if (n <= 0) return;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    // The next line that starts with "@@", without it; stops the benchmark on
    // a timeout or the end of the child's output.
    std::string expect(std::chrono::seconds timeout = std::chrono::seconds(300)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto nl = buffer_.find('\n');
            while (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (line.rfind("@@", 0) == 0) return line.substr(2);
                nl = buffer_.find('\n');
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) die("no answer in time");
            char chunk[65536];
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) die("ended");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Runs an async function body in the page and gives its JSON result.
    nlohmann::json run(const std::string& body) {
        std::string one_line = body;
        std::replace(one_line.begin(), one_line.end(), '\n', ' ');
        send("js " + one_line);
        std::string answer = expect();
        if (answer.rfind(" ", 0) != 0) die("page error:" + answer);
        return nlohmann::json::parse(answer.substr(1));
    }

    [[noreturn]] void die(const std::string& what) const {
        std::fprintf(stderr, "bench: %s: %s (its log: %s)\n", name_.c_str(), what.c_str(), log_.c_str());
        std::exit(1);
    }

private:
    std::string name_;
    std::string log_;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
};

// A fresh folder for the children's data, removed again by remove_run_folder.
inline std::filesystem::path make_run_folder(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return tmpl;
}

// The web processes may still be ending for a moment after their UI process.
inline void remove_run_folder(const std::filesystem::path& dir) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code failed;
        std::filesystem::remove_all(dir, failed);
        if (!failed) return;
        if (attempt == 9)
            std::fprintf(stderr, "bench: left %s (%s; a desktop portal that the session bus started may still"
                                 " mount a folder there until the display ends)\n",
                         dir.c_str(), failed.message().c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace bench
