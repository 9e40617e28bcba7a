// Safe folders and the files in them (base/safe_dir.hpp): what counts as a
// folder of ours, and that nothing but a regular file is ever opened in one.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include "base/safe_dir.hpp"
#include "base_testing/files.hpp"

namespace {

namespace fs = std::filesystem;
using base::SafeDir;

using base_testing::read_file;
using base_testing::write_file;

// A fresh folder for one test.
struct TempDir : base_testing::TempDir {
    // The base class appends "-XXXXXX" for mkdtemp to fill in, so tests running side by side get
    // different folders.
    TempDir() : base_testing::TempDir("safe-dir-test") {}
};

// Uses lstat, so a link would show its own mode. The mask drops the file-type bits, leaving
// permissions with set-id and sticky bits. A failed lstat leaves the zeroed struct and gives 0.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Each row puts something at the path, or nothing, and opens it. The error rows cover what is
// refused, the others what is accepted and with which mode it ends up.
TEST(SafeDir, WhatCountsAsAFolderOfOurs) {
    struct Case {
        const char* name;
        // `at` is the path that will be opened; `elsewhere` is a second path beside it, used as
        // the target of the link cases.
        std::function<void(const fs::path& at, const fs::path& elsewhere)> make;  // nothing: missing
        SafeDir::Create create;
        int error;  // 0: opens
        // Looked at only when `error` is 0; the failing rows put 0 here.
        mode_t mode_after;
    };
    const Case cases[] = {
        {"missing, made", nullptr, SafeDir::Create::yes, 0, 0700},
        {"missing, with missing parents", nullptr, SafeDir::Create::yes, 0, 0700},
        {"missing, not made", nullptr, SafeDir::Create::no, ENOENT, 0},
        {"ours, 0700", [](const fs::path& p, const fs::path&) { mkdir(p.c_str(), 0700); }, SafeDir::Create::no, 0, 0700},
        {"ours, 0777: tightened",
         [](const fs::path& p, const fs::path&) {
             mkdir(p.c_str(), 0700);
             // chmod is not subject to the file-creation mask, while mkdir is: with a mask of 022,
             // mkdir alone would turn 0777 into 0755.
             chmod(p.c_str(), 0777);
         },
         SafeDir::Create::yes, 0, 0700},
        {"ours, 0755: tightened",
         [](const fs::path& p, const fs::path&) {
             mkdir(p.c_str(), 0700);
             // Others can read but not write here, and the folder is still tightened, even with
             // Create::no.
             chmod(p.c_str(), 0755);
         },
         SafeDir::Create::no, 0, 0700},
        {"a link to a folder of ours",
         [](const fs::path& p, const fs::path& e) {
             // The target is a folder that would pass by itself, so only the link can be the cause
             // of ELOOP.
             mkdir(e.c_str(), 0700);
             symlink(e.c_str(), p.c_str());
         },
         SafeDir::Create::yes, ELOOP, 0},
        {"a dangling link", [](const fs::path& p, const fs::path& e) { symlink(e.c_str(), p.c_str()); },
         SafeDir::Create::yes, ELOOP, 0},
        {"a file", [](const fs::path& p, const fs::path&) { write_file(p, "x"); }, SafeDir::Create::yes, ENOTDIR, 0},
        {"a FIFO", [](const fs::path& p, const fs::path&) { mkfifo(p.c_str(), 0600); }, SafeDir::Create::yes, ENOTDIR,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so nothing an earlier row made is found at the same path.
        TempDir tmp;
        // The row's name selects the path: with "parents" in it, "a" and "b" are missing too, and
        // open has to go through make_dirs.
        const bool nested = std::string(c.name).find("parents") != std::string::npos;
        const fs::path at = nested ? tmp.path() / "a" / "b" / "folder" : tmp.path() / "folder";
        // Calling an empty std::function throws, so the rows with nullptr skip this and leave the
        // path missing.
        if (c.make) c.make(at, tmp.path() / "elsewhere");
        const auto start = std::chrono::steady_clock::now();
        auto opened = SafeDir::open(at, c.create);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "a FIFO must not block";
        if (c.error) {
            // ASSERT leaves the test here, so error() is not called on a Result that holds a
            // folder.
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(opened.error(), c.error);
        } else {
            ASSERT_TRUE(opened.ok()) << opened.error();
            EXPECT_EQ(opened->path(), at);
            EXPECT_TRUE(opened->still_at_path());
            EXPECT_EQ(mode_of(at), c.mode_after);
        }
    }
}

// Only root can give a folder to another user, so the test is skipped for anyone else. Root could
// also change the folder's mode, which makes the refusal a matter of the owner check and not of
// missing rights.
TEST(SafeDir, AnotherUsersFolderIsRefusedAndLeftAsItIs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
    TempDir tmp;
    const fs::path at = tmp.path() / "folder";
    ASSERT_EQ(mkdir(at.c_str(), 0777), 0);
    // Sets the full 0777 whatever the mask took from mkdir, since the last check compares the
    // exact mode.
    ASSERT_EQ(chmod(at.c_str(), 0777), 0);
    ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
    auto opened = SafeDir::open(at, SafeDir::Create::yes);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), EPERM);
    EXPECT_EQ(mode_of(at), 0777u) << "not ours to change";
}

TEST(SafeDir, AFolderMovedAwayIsNoLongerAtItsPath) {
    TempDir tmp;
    auto opened = SafeDir::open(tmp.path() / "folder", SafeDir::Create::yes);
    ASSERT_TRUE(opened.ok());
    fs::rename(tmp.path() / "folder", tmp.path() / "moved");
    // The moved folder still exists and keeps its inode, so the new one at the old path must have
    // a different number. The path names a directory again, and only the comparison of inodes can
    // tell them apart.
    fs::create_directory(tmp.path() / "folder");
    EXPECT_FALSE(opened->still_at_path());
}

// Puts one of each kind of entry in the folder and opens them with several flags. The file outside
// it, which the link points to, must keep its text throughout.
TEST(SafeDir, OnlyRegularFilesAreOpened) {
    TempDir tmp;
    auto folder = SafeDir::open(tmp.path() / "folder", SafeDir::Create::yes);
    ASSERT_TRUE(folder.ok());
    const fs::path dir = folder->path();
    const fs::path victim = tmp.path() / "victim";
    write_file(victim, "victim");
    write_file(dir / "plain", "plain");
    symlink(victim.c_str(), (dir / "link").c_str());
    mkfifo((dir / "fifo").c_str(), 0600);
    mkdir((dir / "sub").c_str(), 0700);

    struct Case {
        const char* name;
        int flags;
        int error;
    };
    // The errors come from different steps. A FIFO or directory opened for reading does open, and
    // the fstat check then refuses it; opened for writing, the system itself refuses. "../victim"
    // does exist, so its EINVAL comes from the name check and not from a missing file.
    const Case cases[] = {
        {"plain", O_RDONLY, 0},
        {"plain", O_WRONLY | O_APPEND, 0},
        {"link", O_RDONLY, ELOOP},
        {"link", O_WRONLY | O_TRUNC, ELOOP},
        {"link", O_WRONLY | O_CREAT, ELOOP},
        {"fifo", O_RDONLY, EINVAL},
        {"fifo", O_WRONLY, ENXIO},  // no reader: refused without waiting for one
        {"sub", O_RDONLY, EISDIR},
        {"sub", O_WRONLY, EISDIR},
        {"missing", O_WRONLY, ENOENT},
        {"../victim", O_RDONLY, EINVAL},
        {"..", O_RDONLY, EINVAL},
        {"", O_RDONLY, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        auto file = folder->open_file(c.name, c.flags);
        if (c.error) {
            ASSERT_FALSE(file.ok());
            EXPECT_EQ(file.error(), c.error);
        } else {
            ASSERT_TRUE(file.ok()) << file.error();
            // No row asks for O_CLOEXEC, so the flag shows that open_file added it.
            EXPECT_NE(fcntl(file->get(), F_GETFD) & FD_CLOEXEC, 0);
        }
    }
    // The link was also opened with O_TRUNC, which would have emptied this file had the link been
    // followed.
    EXPECT_EQ(read_file(victim), "victim");
}

TEST(SafeDir, ReplaceIsWholeOrNothing) {
    TempDir tmp;
    auto folder = SafeDir::open(tmp.path() / "folder", SafeDir::Create::yes);
    ASSERT_TRUE(folder.ok());
    const fs::path dir = folder->path();
    const fs::path victim = tmp.path() / "victim";
    write_file(victim, "victim");

    // New, then replaced; a link in the way is replaced itself, never followed.
    EXPECT_EQ(folder->replace_file("marker", "1\n"), 0);
    EXPECT_EQ(read_file(dir / "marker"), "1\n");
    EXPECT_EQ(folder->replace_file("marker", "22\n"), 0);
    // A failed read becomes an empty string and so a plain mismatch, instead of an assert inside
    // value().
    EXPECT_EQ(folder->read_file("marker").value_or(""), "22\n");
    symlink(victim.c_str(), (dir / "linked").c_str());
    EXPECT_EQ(folder->replace_file("linked", "3\n"), 0);
    EXPECT_EQ(read_file(victim), "victim");
    // symlink_status does not follow links, so this proves that the name itself is now a regular
    // file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "linked")));

    // A directory in the way: the replacement fails and leaves nothing behind.
    fs::create_directory(dir / "sub");
    write_file(dir / "sub" / "inside", "x");
    // A file cannot be renamed over a directory, so the failure comes at the last step, when the
    // temporary file is already written and has to be removed.
    EXPECT_NE(folder->replace_file("sub", "4\n"), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no set order. A leftover would show up as an extra name starting
    // with ".sub.".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"linked", "marker", "sub"})) << "no temporary file stays";

    // Readers racing a writer see one whole text or the other, never a part.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            auto text = folder->read_file("marker");
            // Failed reads are passed over; only text that is neither of the two whole versions
            // counts as torn.
            if (text && *text != "22\n" && *text != "333333\n") ++torn;
        }
    });
    // Even rounds write the 7-byte text and odd rounds the 3-byte one. As the lengths differ, a
    // cut or mixed text would match neither. The file already holds "22\n", so the reader's first
    // read is covered too.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(folder->replace_file("marker", i % 2 ? "22\n" : "333333\n"), 0);
    // Must come before the join, since the reader loops until it sees this.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(SafeDir, ReadingStopsAtTheLimit) {
    TempDir tmp;
    auto folder = SafeDir::open(tmp.path() / "folder", SafeDir::Create::yes);
    ASSERT_TRUE(folder.ok());
    // Larger than read_file's 4096-byte buffer, so the limit is tested across several reads. With
    // full reads the total goes 4096, 8192, 10000, and a limit of 9999 is passed only by the last
    // block.
    write_file(folder->path() / "big", std::string(10000, 'x'));
    EXPECT_EQ(folder->read_file("big", 10000).value_or("").size(), 10000u);
    auto over = folder->read_file("big", 9999);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), EFBIG);
}

}  // namespace
