#include "wvl/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <algorithm>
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

// Tasks that wait for blocking jobs do not hold up other tasks, however many
// of them wait: more of them than there are workers, each stuck until the
// end of the test.
TEST(Runtime, TasksWaitingForJobsLeaveRoomForOtherTasks) {
    wvl::Runtime rt;
    const int waiters = 3 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    auto release = std::make_shared<Gate>();
    auto in_job = std::make_shared<Gate>();
    auto waited = std::make_shared<Gate>();
    for (int i = 0; i < waiters; ++i)
        rt.spawn([&rt, release, in_job, waited] {
            auto r = rt.run_blocking<bool>([release, in_job] {
                in_job->arrive();
                return release->wait(1, 60s);
            });
            if (r == std::optional<bool>(true)) waited->arrive();
        });
    ASSERT_TRUE(in_job->wait(waiters, 30s)) << "every waiting task reached its job";

    // Quick tasks still run, one after the other and side by side.
    for (int round = 0; round < 3; ++round) {
        auto quick = std::make_shared<Gate>();
        for (int i = 0; i < 4; ++i) rt.spawn([quick] { quick->arrive(); });
        EXPECT_TRUE(quick->wait(4, 10s)) << "round " << round;
    }

    release->arrive();
    EXPECT_TRUE(waited->wait(waiters, 30s));
    // The workers started for the waiting tasks leave once free.
    auto after = std::make_shared<Gate>();
    rt.spawn([after] { after->arrive(); });
    EXPECT_TRUE(after->wait(1));
}

// A task's own wait for a job that waits for another task: it ends.
TEST(Runtime, AJobMayWaitForATaskSpawnedAfterIt) {
    wvl::Runtime rt;
    const int n = 2 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    auto done = std::make_shared<Gate>();
    for (int i = 0; i < n; ++i)
        rt.spawn([&rt, done] {
            auto inner = std::make_shared<Gate>();
            auto r = rt.run_blocking<bool>([&rt, inner] {
                rt.spawn([inner] { inner->arrive(); });
                return inner->wait(1, 20s);
            });
            if (r == std::optional<bool>(true)) done->arrive();
        });
    EXPECT_TRUE(done->wait(n, 30s));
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
