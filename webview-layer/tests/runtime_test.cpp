#include "wvl/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Counts arrivals; wait() gives whether `n` arrived before the deadline.
class Gate {
public:
    void arrive() {
        std::lock_guard lock(m_);
        ++count_;
        cv_.notify_all();
    }
    bool wait(int n, std::chrono::seconds limit = 10s) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [&] { return count_ >= n; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int count_ = 0;
};

// The threads of this process now.
std::size_t thread_count() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST(Runtime, StartsNoThreadBeforeItsFirstJob) {
    // Threads of earlier tests may still be ending, never starting.
    std::size_t before = thread_count();
    wvl::Runtime rt;
    EXPECT_LE(thread_count(), before);
    auto done = std::make_shared<Gate>();
    rt.spawn([done] { done->arrive(); });
    EXPECT_TRUE(done->wait(1));
}

TEST(Runtime, WorkersRunTasksSideBySide) {
    wvl::Runtime rt;
    auto gate = std::make_shared<Gate>();
    auto met = std::make_shared<Gate>();
    // Each task waits for the other: only two threads at once can finish them.
    for (int i = 0; i < 2; ++i)
        rt.spawn([gate, met] {
            gate->arrive();
            if (gate->wait(2)) met->arrive();
        });
    EXPECT_TRUE(met->wait(2));
}

TEST(Runtime, TasksRunToTheirEndAfterTheRuntimeIsGone) {
    auto done = std::make_shared<Gate>();
    {
        wvl::Runtime rt;
        for (int i = 0; i < 50; ++i)
            rt.spawn([done] {
                std::this_thread::sleep_for(2ms);
                done->arrive();
            });
    }
    EXPECT_TRUE(done->wait(50));
}

TEST(Runtime, AThrowingTaskDoesNotStopTheWorkers) {
    wvl::Runtime rt;
    auto done = std::make_shared<Gate>();
    for (unsigned i = 0; i < 4 * std::max(2u, std::thread::hardware_concurrency()); ++i)
        rt.spawn([] { throw std::runtime_error("task failed"); });
    rt.spawn([done] { done->arrive(); });
    EXPECT_TRUE(done->wait(1));
}

TEST(Runtime, RunBlockingGivesTheResultOrNone) {
    wvl::Runtime rt;
    EXPECT_EQ(rt.run_blocking<int>([] { return 42; }), 42);
    EXPECT_EQ(rt.run_blocking<std::string>([] { return std::string(1000, 'x'); })->size(), 1000u);
    EXPECT_EQ(rt.run_blocking<int>([]() -> int { throw std::runtime_error("job failed"); }), std::nullopt);
    EXPECT_EQ(rt.run_blocking<int>([] { return 7; }), 7);  // the pool still serves
}

TEST(Runtime, BlockingPoolGrowsForWaitingJobs) {
    wvl::Runtime rt;
    constexpr int kJobs = 16;
    Gate all_in;
    std::vector<std::thread> callers;
    std::vector<std::optional<bool>> results(kJobs);
    for (int i = 0; i < kJobs; ++i)
        callers.emplace_back([&, i] {
            // Every job blocks until all of them run at once.
            results[i] = rt.run_blocking<bool>([&] {
                all_in.arrive();
                return all_in.wait(kJobs);
            });
        });
    for (auto& t : callers) t.join();
    for (const auto& r : results) EXPECT_EQ(r, std::optional<bool>(true));
}

TEST(RuntimeDeathTest, ProcessExitDoesNotWaitForBusyThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static wvl::Runtime rt;
            rt.spawn([] { std::this_thread::sleep_for(1h); });
            std::thread([] { (void)rt.run_blocking<int>([] { std::this_thread::sleep_for(1h); return 0; }); })
                .detach();
            std::this_thread::sleep_for(50ms);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
