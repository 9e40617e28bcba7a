// The door from any thread into the main loop: tasks posted here run on the
// main thread in the order they were posted.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "wvl/error.hpp"

namespace wvl::detail {

// Marks the calling thread as the one that runs the main loop.
void set_main_thread();

class MainQueue : public std::enable_shared_from_this<MainQueue> {
public:
    struct Task {
        std::function<void()> run;     // on the main thread
        std::function<void()> cancel;  // when the loop ends before `run` could
    };

    // False when the queue is closed: the task is dropped unrun (its cancel
    // is not called either; the caller learns it from the result).
    bool post(Task task);
    // Ends the queue: later posts are refused; tasks still waiting are cancelled.
    void close();
    bool closed() const;

private:
    static int drain_cb(void* self);  // gboolean (gpointer)
    void drain();

    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
    bool scheduled_ = false;
    bool closed_ = false;
};

// Runs `fn` on the main thread and waits for it: inline when called there,
// else posted. Fails when the loop has ended (or ends before `fn` ran).
Result<void> run_on_main(MainQueue& queue, std::function<void()> fn);

// Like run_on_main, for work that finishes later: `fn` gets a `done`
// callback to call on the main thread when the work is complete; the caller
// waits for it. Off the main thread only: on it this fails at once and runs
// nothing (the loop is never run from inside a handler).
Result<void> run_on_main_until_done(MainQueue& queue, std::function<void(std::function<void()> done)> fn);

}  // namespace wvl::detail
