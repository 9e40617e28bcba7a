/*
 * Checks the path functions on plain strings with tables of inputs and expected results.
 * Splitting, normalizing and joining come first, then resolving against a base directory, and last
 * the lookup of named directories. Base directory and environment are passed in, so the results do
 * not depend on the machine. One check uses the real working directory, and it only compares two
 * ways of resolving the same part.
 */
#include "path_ops.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace {

namespace po = wvl::path_ops;
using Parts = std::vector<std::string>;

TEST(PathOps, Components) {
    // An absent extension and an empty one differ: "file." gives "", while ".bashrc" and ".." give
    // nullopt.
    struct Case { const char* path; const char* base; const char* dir; std::optional<std::string> ext; };
    const Case cases[] = {
        {"/a/b/c.txt", "c.txt", "/a/b", "txt"},
        {"a/b.tar.gz", "b.tar.gz", "a", "gz"},
        {"/a/b/", "b", "/a", std::nullopt},
        {"a//b//", "b", "a", std::nullopt},
        {"/a", "a", "/", std::nullopt},
        {"a", "a", ".", std::nullopt},
        {"/", "", "/", std::nullopt},
        {"//", "", "/", std::nullopt},
        {"", "", ".", std::nullopt},
        {".bashrc", ".bashrc", ".", std::nullopt},
        {"dir/file.", "file.", "dir", ""},
        {"dir/..", "..", "dir", std::nullopt},
        {"x.d/file", "file", "x.d", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(po::basename(c.path), c.base) << c.path;
        EXPECT_EQ(po::dirname(c.path), c.dir) << c.path;
        EXPECT_EQ(po::extname(c.path), c.ext) << c.path;
    }
    EXPECT_EQ(po::basename("/a/b.txt", ".txt"), "b");
    EXPECT_EQ(po::basename("/a/b.txt/", ".txt"), "b");
    // The suffix is not cut when it is the whole name, so the result never becomes empty that way.
    EXPECT_EQ(po::basename("/a/.txt", ".txt"), ".txt");
    EXPECT_EQ(po::basename("/a/b.txt", ".md"), "b.txt");
    EXPECT_TRUE(po::is_absolute("/x"));
    EXPECT_FALSE(po::is_absolute("x/y"));
    EXPECT_FALSE(po::is_absolute(""));
}

TEST(PathOps, Normalize) {
    // A trailing slash is kept, so "a/../" gives "./" and not ".". In "a/../../b" the first ..
    // cancels a and the second stays, giving "../b", while an absolute path cannot climb above
    // "/". Three dots are an ordinary name.
    const std::pair<const char*, const char*> cases[] = {
        {"a/./b/../c", "a/c"}, {"", "."},          {".", "."},         {"./", "./"},
        {"a/..", "."},         {"a/../", "./"},    {"/..", "/"},       {"/../a//", "/a/"},
        {"../a/..", ".."},     {"../../x", "../../x"}, {"a/../../b", "../b"}, {"//a///b", "/a/b"},
        {"/a/b/../../..", "/"}, {"a/b/", "a/b/"},  {"...", "..."},     {"a/.../b", "a/.../b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(po::normalize(in), out) << in;
}

TEST(PathOps, JoinAndResolve) {
    EXPECT_EQ(po::join(Parts{"a", "b", "../c"}), "a/c");
    // A later part with a leading slash is appended here, whereas resolve() starts over from it.
    EXPECT_EQ(po::join(Parts{"/a/", "", "/b"}), "/a/b");
    EXPECT_EQ(po::join(Parts{}), ".");
    EXPECT_EQ(po::join(Parts{"", ""}), ".");

    // "/b" discards both "a" and the base, and the trailing slash of "c/" is dropped.
    EXPECT_EQ(po::resolve(Parts{"a", "/b", "c/"}, "/w"), "/b/c");
    EXPECT_EQ(po::resolve(Parts{"x/.."}, "/w"), "/w");
    // /w/v/x goes up three levels and ends at the root.
    EXPECT_EQ(po::resolve(Parts{"x", "../../.."}, "/w/v"), "/");
    EXPECT_EQ(po::resolve(Parts{}, "/w/"), "/w");
    EXPECT_EQ(po::resolve(Parts{"/abs", ""}, "/w"), "/abs");

    // With a null buffer getcwd allocates the result itself, so it is copied and then freed.
    char* cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    std::string here(cwd);
    free(cwd);
    EXPECT_EQ(po::resolve(Parts{"sub"}), po::resolve(Parts{"sub"}, here));
}

TEST(PathOps, ResolveDirectoryFromTheEnvironment) {
    // std::less<> lets find() take the string_view without building a string.
    std::map<std::string, std::string, std::less<>> env = {
        {"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_CACHE_HOME", "relative/cache"},
        {"XDG_DATA_HOME", ""}, {"XDG_RUNTIME_DIR", "/run/user/1"}, {"TMPDIR", "/var/tmp"},
    };
    // Holds env by reference, so clearing the map further down changes what later lookups see.
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"home", "/home/u"},
        {"temp", "/var/tmp"},
        {"config", "/cfg"},
        {"data", "/home/u/.local/share"},   // empty counts as unset
        {"cache", "/home/u/.cache"},        // relative counts as unset
        {"state", "/home/u/.local/state"},
        {"runtime", "/run/user/1"},
        {"Home", std::nullopt},
        {"desktop", std::nullopt},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(po::resolve_directory(name, lookup), want) << name;

    // Without HOME the fallbacks below it vanish too; only temp still has a fixed one.
    env.clear();
    for (const char* name : {"home", "data", "config", "cache", "state", "runtime"})
        EXPECT_EQ(po::resolve_directory(name, lookup), std::nullopt) << name;
    EXPECT_EQ(po::resolve_directory("temp", lookup), "/tmp");
}

}  // namespace
