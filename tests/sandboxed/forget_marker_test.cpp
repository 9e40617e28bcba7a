// The forget job of forget-here takes its signed-out-at marker as this
// process's own before anyone can read it: a check that runs at any moment
// during the job never finds a marker newer than last_signed_out_at. The
// plain forget leaves last_signed_out_at alone, so its own watcher acts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "harness/harness.hpp"
#include "shared_signin/dir.hpp"
#include "signin/jobs.hpp"
#include "signin/last_signed_out.hpp"
#include "shared_signin/record.hpp"

namespace {

namespace ds = quennet::desktop_signin;
namespace fs = std::filesystem;

// A tight loop of the watcher's own test while `fn` runs: the marker, then
// the value it is compared with. Gives how often a check would have acted.
int checks_that_would_act(const fs::path& dir, const std::function<void()>& fn) {
    std::atomic<bool> stop{false};
    std::atomic<int> acted{0};
    std::thread checker([&] {
        while (!stop) {
            const std::int64_t marker = shared_signin::read_signed_out_at(dir);
            if (marker > ds::last_signed_out_at.load()) ++acted;
        }
    });
    fn();
    stop = true;
    checker.join();
    return acted.load();
}

TEST(ForgetMarker, ForgetHereTakesItsMarkerBeforeItAppears) {
    const fs::path dir = harness::temp_dir("forget-marker");
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        ds::last_signed_out_at.store(shared_signin::read_signed_out_at(dir));
        const std::int64_t before = ds::last_signed_out_at.load();
        int acted = checks_that_would_act(dir, [&] {
            auto result = ds::signin_forget_job(dir, true);
            ASSERT_TRUE(result.ok()) << result.error().code();
        });
        EXPECT_EQ(acted, 0) << "a check saw this process's own sign-out as one from elsewhere";
        EXPECT_GT(ds::last_signed_out_at.load(), before);
        EXPECT_EQ(ds::last_signed_out_at.load(), shared_signin::read_signed_out_at(dir));
    }
}

TEST(ForgetMarker, PlainForgetLeavesTheMarkerToTheWatcher) {
    const fs::path dir = harness::temp_dir("forget-plain");
    ds::last_signed_out_at.store(0);
    auto result = ds::signin_forget_job(dir, false);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(ds::last_signed_out_at.load(), 0);
    EXPECT_GT(shared_signin::read_signed_out_at(dir), 0);
}

TEST(ForgetMarker, AMarkerThatCannotBeWrittenIsNotKept) {
    const fs::path dir = harness::temp_dir("forget-unwritable");
    fs::create_directory(dir / "signed-out-at");  // the rename over it fails
    ds::last_signed_out_at.store(5);
    auto result = ds::signin_forget_job(dir, true);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(ds::last_signed_out_at.load(), 5) << "a value that was never written stays claimed";
}

}  // namespace
