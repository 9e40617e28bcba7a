// base::Result guards its two sides with assert(): reading the side that is
// not there stops the program. The tests run optimized builds, so this also
// shows that those keep their assertions.
#include <gtest/gtest.h>

#include <string>

#include "base/result.hpp"

namespace {

using IntResult = base::Result<int, std::string>;
using VoidResult = base::Result<void, std::string>;

IntResult number(bool ok) {
    if (ok) return 7;
    return base::err(std::string("no number"));
}
VoidResult step(bool ok) {
    if (ok) return {};
    return base::err(std::string("no step"));
}

TEST(ResultDeathTest, ReadingTheMissingSideStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)number(false).value(), "ok\\(\\)");
    EXPECT_DEATH((void)*number(false), "ok\\(\\)");
    EXPECT_DEATH((void)number(true).error(), "!ok\\(\\)");
    EXPECT_DEATH((void)step(true).error(), "!ok\\(\\)");
    const IntResult failed = number(false);
    EXPECT_DEATH((void)failed.value(), "ok\\(\\)");
}

TEST(Result, TheSideThatIsThereReads) {
    EXPECT_EQ(number(true).value(), 7);
    EXPECT_EQ(number(false).error(), "no number");
    EXPECT_EQ(number(false).value_or(3), 3);
    EXPECT_EQ(step(false).error(), "no step");
    EXPECT_TRUE(step(true));
}

}  // namespace
