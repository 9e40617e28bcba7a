// Page commands under load and the updater under file-system faults, end to
// end: one page fires two thousand calls at once, and an installer download
// loses its file or runs out of disk between two pieces.
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <sstream>

#include "command_page.hpp"

namespace {

using namespace std::chrono_literals;
using harness::Program;
using harness::read_file;
using harness::Standin;
using nlohmann::json;
namespace fs = std::filesystem;

fs::path update_dir() { return fs::path(std::getenv("TMPDIR")) / "pelko-update"; }

void go(const std::string& step) { Standin::set_page(cmdpage::web_origin() + "/step/" + step, "go", "text/plain"); }

// 1,000 of each command, all in flight at once. The window calls mix ops that
// succeed with ones that fail, some with an error text unique to the call, so
// that an answer given to the wrong call shows.
constexpr const char* kLoadPage = R"JS(
  const calls = [], want = [];
  for (let i = 0; i < 1000; i++) {
    calls.push(call('tts_available', {}));
    want.push({ ok: true });
    switch (i % 5) {
      case 0: case 1:
        calls.push(call('pelko_window_ctl', { op: 'size', width: 900, height: 700 }));
        want.push({ ok: null });
        break;
      case 2:
        calls.push(call('pelko_window_ctl', { op: 'framed' }));
        want.push({ ok: null });
        break;
      case 3:
        calls.push(call('pelko_window_ctl', { op: 'size', width: 'w' + i }));
        want.push({ err: 'invalid args `width` for command `pelko_window_ctl`: invalid type: string "w' + i +
                         '", expected f64' });
        break;
      default:
        calls.push(call('pelko_window_ctl', { op: 'op' + i }));
        want.push({ err: 'pelko_window_ctl: unknown op' });
    }
  }
  const answers = await Promise.all(calls);
  const wrong = [];
  answers.forEach((a, i) => { if (JSON.stringify(a) !== JSON.stringify(want[i])) wrong.push({ i, a, want: want[i] }); });
  pqReport('load', { answered: answers.length, wrongCount: wrong.length, wrong: wrong.slice(0, 10) });
  pqReport('after', [await call('tts_available', {}), await call('pelko_window_ctl', { op: 'framed' })]);
)JS";

TEST(FaultLoad, TwoThousandConcurrentCallsAreAllAnswered) {
    Standin::reset();
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(kLoadPage));
    Program program(cmdpage::program_options());
    const json load = cmdpage::report("load", 120s);
    EXPECT_EQ(load["answered"], 2000);
    EXPECT_EQ(load["wrongCount"], 0) << load["wrong"].dump(1);
    EXPECT_EQ(cmdpage::report("after", 30s), json::array({{{"ok", true}}, {{"ok", nullptr}}}));
    EXPECT_EQ(program.wait(0ms), std::nullopt) << "the program ended: " << program.stderr_text();
    auto windows = harness::x_windows_of(program.pid());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(harness::wait_until([&] {
        auto g = harness::x_window_geometry(windows[0]);
        return g && g->width == 900 && g->height == 700;
    })) << "every size op asked for 900 x 700";
}

// --- the updater loses its file or its disk between two pieces -------------

constexpr const char* kUpdatePage = R"JS(
  const events = [];
  await window.__WVL__.event.listen('pelko://update-progress', (e) => { events.push(e.payload.received); });
  const bytes = (n, c) => btoa(c.repeat(n));
  const plan = JSON.parse(await waitFor('/update/plan.json'));
  const r = {};
  r.begin = await call('pelko_update_begin', { filename: plan.filename, total: plan.total });
  r.first = await call('pelko_update_chunk', { data: bytes(plan.first, 'a') });
  pqReport('first', r.first);
  await waitFor('/step/fault');
  r.failed = await call('pelko_update_chunk', { data: bytes(plan.second, 'b') });
  pqReport('failed', r.failed);
  await waitFor('/step/mended');
  r.empty = await call('pelko_update_chunk', { data: '' });
  r.third = await call('pelko_update_chunk', { data: bytes(plan.third, 'c') });
  r.install = await call('pelko_update_install', {});
  r.events = events;
  pqReport('update', r);
)JS";

class FaultUpdate : public testing::Test {
protected:
    void SetUp() override {
        Standin::reset();
        cmdpage::clear_records();
        Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(kUpdatePage));
    }
    void serve(const std::string& filename, std::uint64_t total, std::size_t first, std::size_t second,
               std::size_t third) {
        Standin::set_page(cmdpage::web_origin() + "/update/plan.json",
                          json{{"filename", filename}, {"total", total}, {"first", first}, {"second", second},
                               {"third", third}}
                              .dump(),
                          "application/json");
    }
};

TEST_F(FaultUpdate, FileRemovedBetweenTwoPieces) {
    serve("removed.deb", 0, 3, 3, 3);
    Program program(cmdpage::program_options());
    EXPECT_EQ(cmdpage::report("first"), json({{"ok", 3}}));
    const fs::path file = update_dir() / "removed.deb";
    ASSERT_EQ(read_file(file), "aaa");
    ASSERT_TRUE(fs::remove(file));
    go("fault");
    EXPECT_EQ(cmdpage::report("failed"), json({{"err", "No such file or directory (os error 2)"}}));
    EXPECT_FALSE(fs::exists(file)) << "a piece must not create the file again";
    std::ofstream(file, std::ios::binary) << "aaa";  // put back as it was
    go("mended");
    const json r = cmdpage::report("update");
    EXPECT_EQ(r["begin"], json({{"ok", file.string()}}));
    EXPECT_EQ(r["empty"], json({{"ok", 3}})) << "the failed piece is not counted";
    EXPECT_EQ(r["third"], json({{"ok", 6}}));
    EXPECT_EQ(read_file(file), "aaaccc");
    EXPECT_EQ(r["events"], json({3, 3, 6})) << "no progress event for the failed piece";
    EXPECT_EQ(r["install"], json({{"ok", file.string()}})) << "file size and received agree";
    EXPECT_EQ(json(cmdpage::wait_calls("xdg-open", 1)), json::array({json::array({file.string()})}));
}

// A small file system over the update directory: the second piece does not fit.
TEST_F(FaultUpdate, DiskFullBetweenTwoPieces) {
    const fs::path dir = update_dir();
    fs::create_directories(dir);
    ASSERT_EQ(mount("pq-fault-update", dir.c_str(), "tmpfs", 0, "size=64k,mode=0777"), 0) << std::strerror(errno);
    struct Unmount {
        fs::path dir;
        ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
    } unmount{dir};

    serve("full.deb", 0, 40960, 40960, 4096);
    Program program(cmdpage::program_options());
    EXPECT_EQ(cmdpage::report("first"), json({{"ok", 40960}}));
    go("fault");
    EXPECT_EQ(cmdpage::report("failed"), json({{"err", "No space left on device (os error 28)"}}));
    const fs::path file = dir / "full.deb";
    const auto partial = fs::file_size(file);
    EXPECT_GE(partial, 40960u);
    EXPECT_LT(partial, 40960u * 2);
    go("mended");
    const json r = cmdpage::report("update");
    EXPECT_EQ(r["empty"], json({{"ok", 40960}})) << "received counts only whole pieces";
    EXPECT_EQ(r["third"], json({{"err", "No space left on device (os error 28)"}}));
    EXPECT_EQ(r["install"], json({{"err", "incomplete download"}})) << "the file holds more than was received";
    EXPECT_EQ(r["events"], json({40960, 40960}));
    EXPECT_TRUE(cmdpage::wait_calls("xdg-open", 1, 500ms).empty()) << "nothing was started";
    program.terminate();
    program.wait(10s);
}

}  // namespace
