// The switch PELKO_SHARED_SIGNIN: only a lone 0 (white space around it
// allowed) in valid UTF-8 turns the shared sign-in off, and it is read anew on
// every call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "signin/enabled.hpp"

namespace {

using quennet::desktop_signin::shared_signin_enabled;

struct Case {
    std::optional<std::string> value;  // none: unset
    bool enabled;
};

TEST(SharedSigninSwitch, OnlyATrimmedZeroTurnsItOff) {
    const Case cases[] = {
        {std::nullopt, true},
        {"0", false},
        {" 0 ", false},
        {"0\n", false},
        {"\t\r\n 0\v\f", false},
        {"\u3000" "0" "\u00a0\u2028", false},  // Unicode white space, not only ASCII
        {"", true},
        {" ", true},
        {"00", true},
        {"0.0", true},
        {"no", true},
        {"false", true},
        {"1", true},
        {"0 0", true},
        {"\u200b" "0", true},  // zero-width space is not white space
        {"0\xff", true},       // not valid UTF-8
        {"\xc0\xb0", true},    // overlong form of "0"
    };
    for (const Case& c : cases) {
        if (c.value) {
            ASSERT_EQ(setenv("PELKO_SHARED_SIGNIN", c.value->c_str(), 1), 0);
        } else {
            ASSERT_EQ(unsetenv("PELKO_SHARED_SIGNIN"), 0);
        }
        EXPECT_EQ(shared_signin_enabled(), c.enabled) << "value: " << c.value.value_or("(unset)");
    }
    unsetenv("PELKO_SHARED_SIGNIN");
}

}  // namespace
