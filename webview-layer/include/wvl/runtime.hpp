// The asynchronous run time: a worker pool for command tasks and a blocking
// pool for jobs that wait on I/O.
#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace wvl {

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs the task on a worker. Nothing waits for it; it runs to its end.
    void spawn(std::function<void()> task);

    // Runs the job on the blocking pool and waits for it. Gives none when the
    // job did not run to its end (it threw, or the pool could not run it).
    template <class T>
    std::optional<T> run_blocking(std::function<T()> job) {
        std::optional<T> out;
        bool done = run_blocking_erased([&] { out.emplace(job()); });
        if (!done) out.reset();
        return out;
    }

private:
    bool run_blocking_erased(std::function<void()> job);
    struct Pools;
    std::unique_ptr<Pools> pools_;
};

}  // namespace wvl
