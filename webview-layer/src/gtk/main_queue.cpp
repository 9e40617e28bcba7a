#include "main_queue.hpp"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "wvl/app.hpp"

namespace wvl {

namespace {
std::atomic<std::thread::id> g_main_thread{};
}

bool is_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

namespace detail {

void set_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

namespace {

// Every task body runs behind this: nothing thrown may reach GLib.
void run_guarded(const std::function<void()>& fn, const char* what) {
    if (!fn) return;
    try {
        fn();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wvl: %s failed: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "wvl: %s failed\n", what);
    }
}

// One waiting caller: set once, by the task or by its cancellation.
struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;

    void finish(bool ran_it) {
        std::lock_guard lock(m);
        if (done) return;
        done = true;
        ran = ran_it;
        cv.notify_all();
    }
    bool wait() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        return ran;
    }
};

const char* const kLoopGone = "the event loop is not running";
const char* const kNoWaitOnMain = "cannot wait for the event loop on the main thread";

}  // namespace

bool MainQueue::post(Task task) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    tasks_.push_back(std::move(task));
    if (!scheduled_) {
        scheduled_ = true;
        auto* self = new std::shared_ptr<MainQueue>(shared_from_this());
        g_idle_add_full(G_PRIORITY_DEFAULT, reinterpret_cast<GSourceFunc>(&MainQueue::drain_cb), self,
                        [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
    }
    return true;
}

int MainQueue::drain_cb(void* self) {
    (*static_cast<std::shared_ptr<MainQueue>*>(self))->drain();
    return G_SOURCE_REMOVE;
}

void MainQueue::drain() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
        batch.swap(tasks_);
    }
    for (auto& t : batch) run_guarded(t.run, "main-loop task");
}

void MainQueue::close() {
    std::deque<Task> left;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        left.swap(tasks_);
    }
    for (auto& t : left) run_guarded(t.cancel, "cancelled main-loop task");
}

bool MainQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

Result<void> run_on_main(MainQueue& queue, std::function<void()> fn) {
    if (is_main_thread()) {
        run_guarded(fn, "main-thread request");
        return {};
    }
    auto waiter = std::make_shared<Waiter>();
    bool posted = queue.post({[waiter, fn = std::move(fn)] {
                                  run_guarded(fn, "main-thread request");
                                  waiter->finish(true);
                              },
                              [waiter] { waiter->finish(false); }});
    if (!posted || !waiter->wait()) return fail(kLoopGone);
    return {};
}

Result<void> run_on_main_until_done(MainQueue& queue, std::function<void(std::function<void()> done)> fn) {
    // The work completes through the loop. Waiting for it on the main thread
    // would mean running the loop inside whatever handler called us, where
    // other handlers could run out of order or re-enter it: refused.
    if (is_main_thread()) return fail(kNoWaitOnMain);
    auto waiter = std::make_shared<Waiter>();
    std::weak_ptr<MainQueue> weak = queue.shared_from_this();
    bool posted = queue.post({[waiter, fn = std::move(fn)] {
                                  bool started = false;
                                  run_guarded(
                                      [&] {
                                          fn([waiter] { waiter->finish(true); });
                                          started = true;
                                      },
                                      "main-thread request");
                                  if (!started) waiter->finish(true);
                              },
                              [waiter] { waiter->finish(false); }});
    if (!posted) return fail(kLoopGone);
    // A loop that ends while the work is still out must not leave us waiting:
    // poll the queue's state while waiting.
    std::unique_lock lock(waiter->m);
    while (!waiter->done) {
        if (waiter->cv.wait_for(lock, std::chrono::milliseconds(200)) == std::cv_status::timeout) {
            auto q = weak.lock();
            if (!q || q->closed()) {
                waiter->done = true;
                waiter->ran = false;
            }
        }
    }
    if (!waiter->ran) return fail(kLoopGone);
    return {};
}

}  // namespace detail
}  // namespace wvl
