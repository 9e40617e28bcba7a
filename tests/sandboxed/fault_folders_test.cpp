// The two shared folders under attack: the update folder ("pelko-update" in
// TMPDIR) and the sign-in directory without XDG_RUNTIME_DIR
// ("pelko-signin-XXXXXXXX" in TMPDIR). Another user (uid 65534 here) gets
// there first with a folder of its own, a link for the folder, links, FIFOs or
// directories where our files go. In every case nothing is written through,
// nothing hangs, and an update still works (in a private folder when the
// shared one is not ours); the sign-in directory refuses (busy) when its
// folder is not ours.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <glib.h>

#include "command_page.hpp"
#include "shared_signin/dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness::Program;
using harness::read_file;
using harness::Standin;
using nlohmann::json;

constexpr uid_t kOther = 65534;
const std::string kVictimText = "the victim's own file\n";
const std::string kInstaller = "an installer of a newer edition\n";

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool is_plain_file(const fs::path& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A folder of the other user, writable by all, as an attacker would leave it.
void make_foreign_dir(const fs::path& dir) {
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0) << dir;
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(chown(dir.c_str(), kOther, kOther), 0) << "needs root in the sandbox";
}

// One planted fault. `folder` is the shared name; `own` the folder's path
// when the fault lies inside a folder of ours (made by the test before).
struct Fault {
    const char* name;
    bool folder_is_ours;  // the shared name stays in use
    std::function<void(const fs::path& folder, const fs::path& file, const fs::path& victim,
                       const fs::path& attacker)>
        plant;
};

// The faults, for a folder and the file in it that the program writes.
std::vector<Fault> faults() {
    return {
        {"another user's folder, mode 0777, with a link to the victim's file", false,
         [](const fs::path& folder, const fs::path& file, const fs::path& victim, const fs::path&) {
             make_foreign_dir(folder);
             ASSERT_EQ(symlink(victim.c_str(), (folder / file).c_str()), 0);
             ASSERT_EQ(lchown((folder / file).c_str(), kOther, kOther), 0);
         }},
        {"a link for the folder, to the attacker's folder", false,
         [](const fs::path& folder, const fs::path&, const fs::path&, const fs::path& attacker) {
             ASSERT_EQ(symlink(attacker.c_str(), folder.c_str()), 0);
         }},
        {"a link to the victim's file in our folder", true,
         [](const fs::path& folder, const fs::path& file, const fs::path& victim, const fs::path&) {
             ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
             ASSERT_EQ(symlink(victim.c_str(), (folder / file).c_str()), 0);
         }},
        {"a FIFO for the file in our folder", true,
         [](const fs::path& folder, const fs::path& file, const fs::path&, const fs::path&) {
             ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
             ASSERT_EQ(mkfifo((folder / file).c_str(), 0666), 0);
         }},
        {"a FIFO for the folder", false,
         [](const fs::path& folder, const fs::path&, const fs::path&, const fs::path&) {
             ASSERT_EQ(mkfifo(folder.c_str(), 0666), 0);
         }},
        {"a directory for the file in our folder", true,
         [](const fs::path& folder, const fs::path& file, const fs::path&, const fs::path&) {
             ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
             ASSERT_EQ(mkdir((folder / file).c_str(), 0700), 0);
             write_file(folder / file / "inside", "x");
         }},
        {"a file for the folder", false,
         [](const fs::path& folder, const fs::path&, const fs::path&, const fs::path&) {
             write_file(folder, "not a folder\n");
         }},
    };
}

// A world of its own for one case: a sticky TMPDIR like /tmp, the victim's
// file and the attacker's folder.
struct World {
    fs::path tmp, victim, attacker;
    explicit World(const std::string& name) {
        fs::path base = harness::temp_dir(name);
        tmp = base / "tmp";
        fs::create_directory(tmp);
        chmod(tmp.c_str(), 01777);
        victim = base / "victim.txt";
        write_file(victim, kVictimText);
        attacker = base / "attacker";
        make_foreign_dir(attacker);
    }
    void expect_untouched() const {
        EXPECT_EQ(read_file(victim), kVictimText) << "written through a link";
        EXPECT_TRUE(entries(attacker).empty()) << "something was put into the attacker's folder";
    }
};

// The page tries the names in turn until a begin succeeds, uploads the
// installer, starts it, and sends one more piece after the start.
constexpr const char* kUploadPage = R"JS(
  const plan = JSON.parse(await waitFor('/folders/plan.json'));
  const begins = [];
  let begin = null;
  for (const name of plan.names) {
    begin = await call('pelko_update_begin', { filename: name, total: plan.size });
    begins.push(begin);
    if (begin.ok) break;
  }
  const chunk = await call('pelko_update_chunk', { data: plan.data });
  const install = await call('pelko_update_install', {});
  const late = await call('pelko_update_chunk', { data: plan.data });
  pqReport('done', { begins, chunk, install, late });
)JS";

std::string base64(const std::string& bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(text);
    g_free(text);
    return out;
}

TEST(FaultFolders, UpdateFolder) {
    for (const Fault& f : faults()) {
        SCOPED_TRACE(f.name);
        Standin::reset();
        cmdpage::clear_records();
        World w("update-folder");
        const fs::path shared = w.tmp / "pelko-update";
        const fs::path own = w.tmp / ("pelko-update-" + std::to_string(geteuid()));
        f.plant(shared, "setup.deb", w.victim, w.attacker);
        if (testing::Test::HasFatalFailure()) return;

        const bool dir_for_file = std::string(f.name).find("directory for the file") != std::string::npos;
        json names = dir_for_file ? json{"setup.deb", "other.deb"} : json{"setup.deb"};
        json plan = {{"names", names}, {"size", kInstaller.size()}, {"data", base64(kInstaller)}};
        Standin::set_page(cmdpage::web_origin() + "/folders/plan.json", plan.dump(), "application/json");
        Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(kUploadPage));
        Program program(cmdpage::program_options({{"TMPDIR", w.tmp.string()}}));

        json done = cmdpage::report("done", 60s);
        const fs::path folder = f.folder_is_ours ? shared : own;
        const std::string name = dir_for_file ? "other.deb" : "setup.deb";
        const std::string path = (folder / name).string();
        if (dir_for_file) {
            EXPECT_EQ(done["begins"][0], json({{"err", "Is a directory (os error 21)"}}));
        }
        EXPECT_EQ(done["begins"].back(), json({{"ok", path}}));
        EXPECT_EQ(done["chunk"], json({{"ok", kInstaller.size()}}));
        EXPECT_EQ(done["install"], json({{"ok", path}}));
        EXPECT_EQ(done["late"], json({{"err", "installer already started"}})) << "a piece after the start";
        EXPECT_EQ(program.wait(15s), std::optional<int>(0));

        EXPECT_TRUE(is_plain_file(path));
        EXPECT_EQ(read_file(path), kInstaller) << "the very bytes, and nothing after the start";
        EXPECT_EQ(json(cmdpage::wait_calls("xdg-open", 1)), json::array({json::array({path})}));
        struct stat st;
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        w.expect_untouched();
    }
}

// Both the shared name and the private one taken by another user: the
// update is refused with the system's text, and nothing is written anywhere.
TEST(FaultFolders, UpdateFolderWhenThePrivateNameIsTakenToo) {
    Standin::reset();
    cmdpage::clear_records();
    World w("update-both");
    const fs::path shared = w.tmp / "pelko-update";
    const fs::path own = w.tmp / ("pelko-update-" + std::to_string(geteuid()));
    make_foreign_dir(shared);
    make_foreign_dir(own);
    ASSERT_EQ(symlink(w.victim.c_str(), (own / "setup.deb").c_str()), 0);
    json plan = {{"names", {"setup.deb"}}, {"size", kInstaller.size()}, {"data", base64(kInstaller)}};
    Standin::set_page(cmdpage::web_origin() + "/folders/plan.json", plan.dump(), "application/json");
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(kUploadPage));
    Program program(cmdpage::program_options({{"TMPDIR", w.tmp.string()}}));
    json done = cmdpage::report("done", 60s);
    EXPECT_EQ(done["begins"], json::array({json({{"err", "Operation not permitted (os error 1)"}})}));
    EXPECT_EQ(done["chunk"], json({{"err", "no download in progress"}}));
    EXPECT_EQ(done["install"], json({{"err", "no download in progress"}}));
    EXPECT_EQ(program.wait(1s), std::nullopt) << "nothing started, the program stays";
    EXPECT_TRUE(entries(shared).empty());
    EXPECT_EQ(entries(own), std::vector<std::string>{"setup.deb"});
    w.expect_untouched();
    EXPECT_TRUE(cmdpage::wait_calls("xdg-open", 1, 200ms).empty());
}

// The sign-in directory that the program computes with this TMPDIR and HOME
// and without XDG_RUNTIME_DIR.
fs::path signin_dir_for(const fs::path& tmp, const std::string& home) {
    const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtime = saved_runtime ? saved_runtime : "";
    const std::string saved_tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    fs::path dir = shared_signin::signin_dir();
    if (saved_runtime) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TMPDIR", saved_tmp.c_str(), 1);
    setenv("HOME", saved_home.c_str(), 1);
    return dir;
}

TEST(FaultFolders, SigninDirectory) {
    std::vector<Fault> cases = faults();
    cases.push_back({"a link for the lock file to the victim's old file", true,
                     [](const fs::path& folder, const fs::path&, const fs::path& victim, const fs::path&) {
                         ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
                         ASSERT_EQ(symlink(victim.c_str(), (folder / "device.lock").c_str()), 0);
                         const timespec old[2] = {{1000000, 0}, {1000000, 0}};
                         ASSERT_EQ(utimensat(AT_FDCWD, victim.c_str(), old, 0), 0);
                     }});
    for (const Fault& f : cases) {
        SCOPED_TRACE(f.name);
        Standin::reset();
        World w("signin-folder");
        const std::string home = (w.tmp.parent_path() / "home").string();
        const fs::path dir = signin_dir_for(w.tmp, home);
        ASSERT_EQ(dir.parent_path(), w.tmp);
        f.plant(dir, "signed-out-at", w.victim, w.attacker);
        if (testing::Test::HasFatalFailure()) return;
        struct stat victim_before;
        ASSERT_EQ(stat(w.victim.c_str(), &victim_before), 0);

        const auto before = std::chrono::steady_clock::now();
        auto r = harness::run_program({.args = {"--pelko-signout"},
                                       .env = {{"TMPDIR", w.tmp.string()}, {"HOME", home}},
                                       .unset_env = {"XDG_RUNTIME_DIR", "PELKO_SIGNIN_DIR"}},
                                      30s);
        // Refused at once, or done; never the lock time-out or longer.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
        if (f.folder_is_ours) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n");
            const bool dir_for_file = std::string(f.name).find("directory for the file") != std::string::npos;
            if (!dir_for_file) {
                EXPECT_TRUE(is_plain_file(dir / "signed-out-at"));
                EXPECT_GT(shared_signin::read_signed_out_at(dir), 0);
            }
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "device.lock"))) << "the lock is released";
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "shared sign-in: sign-out failed (busy)\n");
            EXPECT_EQ(r.out, "");
        }
        w.expect_untouched();
        struct stat victim_after;
        ASSERT_EQ(stat(w.victim.c_str(), &victim_after), 0);
        EXPECT_EQ(victim_after.st_mtim.tv_sec, victim_before.st_mtim.tv_sec) << "the victim's file was touched";
    }
}

}  // namespace
