// The run time's two pools.
//
// Workers: a fixed set of threads (one per hardware thread, at least two)
// that run spawned tasks in order of arrival. Blocking pool: threads started
// on demand, up to kBlockingCap, each leaving after kBlockingIdle without
// work.
//
// Every thread holds a reference to the pool's shared state and is detached,
// so a Runtime can go away (also during static destruction at exit) without
// waiting for tasks in progress: the threads finish the queued work and then
// end on their own.
#include "wvl/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace wvl {
namespace {

constexpr std::size_t kBlockingCap = 64;
constexpr auto kBlockingIdle = std::chrono::seconds(10);

using Job = std::function<void()>;

// A queue served by detached threads. `idle_timeout` zero: threads stay
// until the pool stops.
struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
    std::chrono::seconds idle_timeout{0};

    // Starts one more thread; false when the system refuses. Call locked.
    static bool start_thread(const std::shared_ptr<Pool>& self) {
        try {
            std::thread(serve, self).detach();
        } catch (const std::system_error&) {
            return false;
        }
        ++self->threads;
        return true;
    }

    static void serve(std::shared_ptr<Pool> self) {
        std::unique_lock lock(self->mutex);
        for (;;) {
            ++self->idle;
            bool has_work;
            auto ready = [&] { return !self->queue.empty() || self->stopping; };
            if (self->idle_timeout.count() > 0)
                has_work = self->wake.wait_for(lock, self->idle_timeout, ready);
            else
                has_work = (self->wake.wait(lock, ready), true);
            --self->idle;
            if (!has_work || self->queue.empty()) break;  // idle too long, or stopping with nothing left
            Job job = std::move(self->queue.front());
            self->queue.pop_front();
            lock.unlock();
            try {
                job();
            } catch (...) {
                // A task's failure is its own; the thread goes on serving.
            }
            job = nullptr;  // release what the task holds before taking the lock
            lock.lock();
        }
        --self->threads;
    }
};

// What a waiter in run_blocking shares with the thread that runs its job.
struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    bool ran_to_end = false;
};

}  // namespace

struct Runtime::Pools {
    std::shared_ptr<Pool> workers = std::make_shared<Pool>();
    std::shared_ptr<Pool> blocking = std::make_shared<Pool>();
};

Runtime::Runtime() : pools_(std::make_unique<Pools>()) {
    pools_->blocking->idle_timeout = kBlockingIdle;
    std::size_t n = std::max(2u, std::thread::hardware_concurrency());
    std::lock_guard lock(pools_->workers->mutex);
    for (std::size_t i = 0; i < n; ++i)
        if (!Pool::start_thread(pools_->workers)) break;
}

Runtime::~Runtime() {
    for (auto* pool : {pools_->workers.get(), pools_->blocking.get()}) {
        std::lock_guard lock(pool->mutex);
        pool->stopping = true;
        pool->wake.notify_all();
    }
}

void Runtime::spawn(std::function<void()> task) {
    Pool& pool = *pools_->workers;
    std::lock_guard lock(pool.mutex);
    // Should every worker have failed to start, try again now; if the system
    // still refuses, the task is dropped (and with it whatever it owns).
    if (pool.threads == 0 && !Pool::start_thread(pools_->workers)) return;
    pool.queue.push_back(std::move(task));
    pool.wake.notify_one();
}

bool Runtime::run_blocking_erased(std::function<void()> job) {
    auto done = std::make_shared<Completion>();
    Job wrapped = [done, job = std::move(job)] {
        bool ok = false;
        try {
            job();
            ok = true;
        } catch (...) {
        }
        std::lock_guard lock(done->mutex);
        done->finished = true;
        done->ran_to_end = ok;
        done->cv.notify_one();
    };
    {
        Pool& pool = *pools_->blocking;
        std::lock_guard lock(pool.mutex);
        pool.queue.push_back(std::move(wrapped));
        // One thread per waiting job, so that a slow job never holds up another.
        if (pool.queue.size() > pool.idle && pool.threads < kBlockingCap &&
            !Pool::start_thread(pools_->blocking) && pool.threads == 0) {
            pool.queue.pop_back();  // nothing could ever run it
            return false;
        }
        pool.wake.notify_one();
    }
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->finished; });
    return done->ran_to_end;
}

}  // namespace wvl
