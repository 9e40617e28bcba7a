// The run time's two pools.
//
// Workers: up to one thread per hardware thread (at least two) that run
// spawned tasks in order of arrival and stay once started. Blocking pool: up
// to kBlockingCap threads, each leaving after kBlockingIdle without work.
// Both start a thread only when a job arrives and no thread is free, so an
// application that has run no command yet has no thread of the run time.
//
// A task that waits in run_blocking does not count against the workers' cap
// while it waits: the pool may start another worker meanwhile, so window
// commands never queue behind tasks that wait for slow jobs (a stalled
// secret store). A worker beyond the cap leaves as soon as it is free. At
// most kStandInCap workers are started this way; past that (hundreds of tasks
// waiting at once) new tasks queue again.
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
// Workers started beyond the cap while tasks wait for blocking jobs, at most.
constexpr std::size_t kStandInCap = 256;
constexpr auto kBlockingIdle = std::chrono::seconds(10);

using Job = std::function<void()>;

// A queue served by detached threads, at most `cap` of them. `idle_timeout`
// zero: threads stay until the pool stops.
struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t waiting = 0;  // threads whose task waits in run_blocking
    bool stopping = false;
    std::size_t cap = 1;
    std::chrono::seconds idle_timeout{0};

    Pool(std::size_t max_threads, std::chrono::seconds timeout) : cap(max_threads), idle_timeout(timeout) {}

    // Queues `job`, with one more thread when none is free and the cap allows,
    // so that a slow job never holds up another. False, and the job dropped
    // (with whatever it owns, after the lock is let go), when there is no
    // thread and none can start.
    static bool push(const std::shared_ptr<Pool>& self, Job job) {
        std::unique_lock lock(self->mutex);
        self->queue.push_back(std::move(job));
        if (self->queue.size() > self->idle && self->working() < self->cap &&
            self->threads < self->cap + kStandInCap && !start_thread(self) &&
            self->threads == 0) {
            job = std::move(self->queue.back());
            self->queue.pop_back();
            lock.unlock();
            return false;
        }
        self->wake.notify_one();
        return true;
    }

    // Threads that count against the cap. Call locked.
    std::size_t working() const { return threads - waiting; }

    // The calling thread's task waits for something else from now on until
    // `end_wait`: another thread may serve the queue meanwhile.
    static void begin_wait(const std::shared_ptr<Pool>& self) {
        std::lock_guard lock(self->mutex);
        ++self->waiting;
        if (self->queue.size() > self->idle && self->working() < self->cap && self->threads < self->cap + kStandInCap)
            (void)start_thread(self);
    }
    static void end_wait(const std::shared_ptr<Pool>& self) {
        std::lock_guard lock(self->mutex);
        --self->waiting;
    }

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
        current() = self.get();
        std::unique_lock lock(self->mutex);
        for (;;) {
            if (self->working() > self->cap) break;  // one too many after a wait ended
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
        current() = nullptr;
    }

    // The pool whose thread this is, if any.
    static Pool*& current() {
        thread_local Pool* pool = nullptr;
        return pool;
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
    std::shared_ptr<Pool> workers =
        std::make_shared<Pool>(std::max<std::size_t>(2, std::thread::hardware_concurrency()), std::chrono::seconds(0));
    std::shared_ptr<Pool> blocking = std::make_shared<Pool>(kBlockingCap, kBlockingIdle);
};

Runtime::Runtime() : pools_(std::make_unique<Pools>()) {}

Runtime::~Runtime() {
    for (auto* pool : {pools_->workers.get(), pools_->blocking.get()}) {
        std::lock_guard lock(pool->mutex);
        pool->stopping = true;
        pool->wake.notify_all();
    }
}

void Runtime::spawn(std::function<void()> task) { (void)Pool::push(pools_->workers, std::move(task)); }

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
    if (!Pool::push(pools_->blocking, std::move(wrapped))) return false;
    // A worker that waits here leaves its place to another one meanwhile.
    const bool on_worker = Pool::current() == pools_->workers.get();
    if (on_worker) Pool::begin_wait(pools_->workers);
    {
        std::unique_lock lock(done->mutex);
        done->cv.wait(lock, [&] { return done->finished; });
    }
    if (on_worker) Pool::end_wait(pools_->workers);
    return done->ran_to_end;
}

}  // namespace wvl
