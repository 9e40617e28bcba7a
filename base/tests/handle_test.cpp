// C handles: each object is released exactly once, by its own function,
// whichever way its handle goes.
#include "base/handle.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct Thing {
    int id;
};

std::vector<int> released;
void release_thing(Thing* t) {
    released.push_back(t->id);
    delete t;
}

using ThingHandle = base::handle<Thing, release_thing>;

TEST(Handle, ReleasesEachObjectOnceWhicheverWayItGoes) {
    released.clear();
    {
        ThingHandle a(new Thing{1});
        ThingHandle b(std::move(a));  // moved: only b releases
        ThingHandle c(new Thing{2});
        c = std::move(b);             // 2 goes now, 1 when c goes
        EXPECT_EQ(released, std::vector<int>({2}));
        ThingHandle d(new Thing{3});
        d.reset(new Thing{4});        // 3 now
        Thing* kept = ThingHandle(new Thing{5}).release();  // never released by a handle
        delete kept;
        ThingHandle none;             // nothing to release
    }
    EXPECT_EQ(released, std::vector<int>({2, 3, 4, 1}));
}

TEST(Handle, IsNoBiggerThanThePointer) {
    static_assert(sizeof(ThingHandle) == sizeof(Thing*));
    SUCCEED();
}

}  // namespace
