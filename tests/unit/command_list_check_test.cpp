// The compile-time comparison of the dispatcher's table with the manifest's
// commands: every kind of drift is found, and only drift.
#include "main/command_list_check.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using quennet::CommandListMismatch;
using quennet::compare_command_lists;
using List = std::vector<std::string_view>;

struct Case {
    const char* name;
    List table;
    List manifest;
    List unhandled;
    CommandListMismatch want;
};

TEST(CommandListCheck, FindsEachKindOfDrift) {
    const Case cases[] = {
        {"agree", {"a", "b"}, {"b", "a", "x"}, {"x"}, CommandListMismatch::None},
        {"all empty", {}, {}, {}, CommandListMismatch::None},
        {"new body, manifest not updated", {"a", "b"}, {"a"}, {}, CommandListMismatch::NotInManifest},
        {"manifest entry without body", {"a"}, {"a", "b"}, {}, CommandListMismatch::NotInTable},
        {"name twice in the table", {"a", "a"}, {"a"}, {}, CommandListMismatch::DuplicateInTable},
        {"twice, far apart", {"a", "b", "c", "a"}, {"a", "b", "c"}, {}, CommandListMismatch::DuplicateInTable},
        {"unhandled but handled", {"a", "x"}, {"a", "x"}, {"x"}, CommandListMismatch::UnhandledInTable},
        {"unhandled, gone from the manifest", {"a"}, {"a"}, {"x"}, CommandListMismatch::UnhandledNotInManifest},
        {"differs only in case", {"a_b"}, {"A_b"}, {}, CommandListMismatch::NotInManifest},
        {"prefix is not the name", {"tts_speak"}, {"tts_speak", "tts_spea"}, {}, CommandListMismatch::NotInTable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_command_lists(c.table, c.manifest, c.unhandled), c.want) << c.name;
    }
}

// The check runs where the dispatcher compiles; it must work in a constant expression.
constexpr std::string_view kTable[] = {"tts_speak", "tts_stop"};
constexpr std::string_view kManifest[] = {"tts_stop", "tts_speak", "ovra_x"};
constexpr std::string_view kUnhandled[] = {"ovra_x"};
static_assert(compare_command_lists(kTable, kManifest, kUnhandled) == CommandListMismatch::None);
static_assert(compare_command_lists(kTable, kTable, kUnhandled) == CommandListMismatch::UnhandledNotInManifest);

}  // namespace
