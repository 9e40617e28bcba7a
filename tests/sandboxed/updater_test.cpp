// The installer updater end to end: a page uploads an installer in base64
// pieces, sees every progress event, and starts it; the program then ends.
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include <glib.h>

#include "command_page.hpp"

namespace {

using namespace std::chrono_literals;
using harness::Program;
using harness::read_file;
using harness::Standin;
using nlohmann::json;

std::string base64(std::string_view bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(text);
    g_free(text);
    return out;
}

// A shell script that writes its arguments to $PQ_RECORD_DIR/<name>.args,
// followed by `padding` random bytes that the shell never reads.
std::string installer_bytes(const std::string& name, std::size_t padding) {
    std::string s = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$PQ_RECORD_DIR/" + name + ".args\"\nexit 0\n";
    std::mt19937 rng(42);
    for (std::size_t i = 0; i < padding; ++i) s.push_back(static_cast<char>(rng()));
    return s;
}

std::string record_path(const std::string& file) { return std::string(std::getenv("PQ_RECORD_DIR")) + "/" + file; }

// The page: collects every progress event, sends the pieces it fetches from
// /update/pieces.json after a begin, and starts the installer.
constexpr const char* kUploadPage = R"JS(
  const events = [];
  await window.__WVL__.event.listen('pelko://update-progress', (e) => { events.push(JSON.stringify(e.payload)); });
  const plan = JSON.parse(await waitFor('/update/plan.json'));
  const begin = await call('pelko_update_begin', { filename: plan.filename, total: plan.total });
  const answers = [];
  for (const piece of plan.pieces) answers.push((await call('pelko_update_chunk', { data: piece })).ok);
  pqReport('uploaded', { begin, answers, events });
  if (plan.wait) await waitFor(plan.wait);
  const install = await call('pelko_update_install', {});
  pqReport('install', install);
  if (install.err) {
    await waitFor(plan.retry);
    pqReport('install-again', await call('pelko_update_install', {}));
  }
)JS";

struct Upload {
    std::string filename;  // as the page gives it
    std::string bytes;
    std::size_t piece = 512 * 1024;
    std::string wait, retry;
    std::string stored;  // the cleaned name, when it differs
};

json serve_upload(const Upload& u) {
    json pieces = json::array();
    for (std::size_t at = 0; at < u.bytes.size(); at += u.piece) {
        std::string text = base64(std::string_view(u.bytes).substr(at, u.piece));
        // Every other piece wrapped in lines, as some encoders write it.
        if ((at / u.piece) % 2) {
            std::string wrapped;
            for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
            text = wrapped;
        }
        pieces.push_back(text);
    }
    json plan = {{"filename", u.filename}, {"total", u.bytes.size()}, {"pieces", pieces}};
    if (!u.wait.empty()) plan["wait"] = u.wait;
    if (!u.retry.empty()) plan["retry"] = u.retry;
    Standin::set_page(cmdpage::web_origin() + "/update/plan.json", plan.dump(), "application/json");
    return plan;
}

std::string progress(std::uint64_t received, std::uint64_t total, int percent) {
    return "{\"received\":" + std::to_string(received) + ",\"total\":" + std::to_string(total) +
           ",\"percent\":" + std::to_string(percent) + "}";
}

class Updater : public testing::Test {
protected:
    void SetUp() override {
        Standin::reset();
        cmdpage::clear_records();
        Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(kUploadPage));
    }

    // Checks the upload's answers and events and gives the file's path.
    std::string check_upload(const Upload& u) {
        json up = cmdpage::report("uploaded", 60s);
        std::string path = up["begin"]["ok"].get<std::string>();
        EXPECT_EQ(path, std::string(std::getenv("TMPDIR")) + "/pelko-update/" +
                            (u.stored.empty() ? u.filename : u.stored));
        json answers = json::array(), events = json::array();
        std::uint64_t received = 0, total = u.bytes.size();
        for (std::size_t at = 0; at < u.bytes.size(); at += u.piece) {
            received = std::min<std::uint64_t>(u.bytes.size(), at + u.piece);
            answers.push_back(received);
            int percent = static_cast<int>(std::min(100.0, std::round(100.0 * double(received) / double(total))));
            events.push_back(progress(received, total, percent));
        }
        EXPECT_EQ(up["answers"], answers);
        EXPECT_EQ(up["events"], events) << "every event, in order, keys received, total, percent";
        EXPECT_TRUE(read_file(path) == u.bytes) << "the file holds the source's bytes";
        return path;
    }

    // The answer has come; the program still runs, then ends with 0.
    void expect_exit_after_install(Program& program) {
        EXPECT_EQ(program.wait(200ms), std::nullopt) << "ended at once instead of about 0.9 s later";
        EXPECT_EQ(program.wait(10s), std::optional<int>(0));
    }
};

TEST_F(Updater, AppImageOfAFewMegabytesIsStoredMadeExecutableAndStarted) {
    Upload u{"Pelko Quennet (2.1).AppImage", installer_bytes("appimage", 3 * 1024 * 1024 + 123)};
    u.stored = "PelkoQuennet2.1.AppImage";
    serve_upload(u);
    Program program(cmdpage::program_options());
    std::string path = check_upload(u);
    json install = cmdpage::report("install", 30s);
    EXPECT_EQ(install, json({{"ok", path}}));
    expect_exit_after_install(program);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(read_file(record_path("appimage.args")), "\n") << "started with no arguments";
}

TEST_F(Updater, DebIsOpenedWithXdgOpen) {
    Upload u{"pelko.DEB", installer_bytes("deb", 700 * 1024), 256 * 1024};
    serve_upload(u);
    Program program(cmdpage::program_options());
    std::string path = check_upload(u);
    EXPECT_EQ(cmdpage::report("install", 30s), json({{"ok", path}}));
    expect_exit_after_install(program);
    EXPECT_EQ(json(cmdpage::wait_calls("xdg-open", 1)), json::array({json::array({path})}));
}

TEST_F(Updater, ExeStartsWithItsSwitchesOnceItCanBeRun) {
    Upload u{"Setup.EXE", installer_bytes("exe", 100 * 1024), 64 * 1024};
    u.retry = "/step/chmod";
    serve_upload(u);
    Program program(cmdpage::program_options());
    std::string path = check_upload(u);
    // Downloaded files are not executable: the start fails and the program stays.
    EXPECT_EQ(cmdpage::report("install", 30s),
              json({{"err", "Failed to start installer: Permission denied (os error 13)"}}));
    EXPECT_EQ(program.wait(1500ms), std::nullopt);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    Standin::set_page(cmdpage::web_origin() + "/step/chmod", "go", "text/plain");
    EXPECT_EQ(cmdpage::report("install-again", 30s), json({{"ok", path}}));
    expect_exit_after_install(program);
    EXPECT_EQ(read_file(record_path("exe.args")), "/S\n/UPDATE\n/R\n");
}

TEST_F(Updater, RefusalsAndProgressRounding) {
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
      const events = [];
      await window.__WVL__.event.listen('pelko://update-progress', (e) => { events.push(JSON.stringify(e.payload)); });
      const r = {};
      r.chunkFirst = await call('pelko_update_chunk', { data: 'QUJD' });
      r.chunkEmptyFirst = await call('pelko_update_chunk', { data: '' });
      r.badFirst = await call('pelko_update_chunk', { data: 'QU-J' });
      r.installFirst = await call('pelko_update_install', {});
      r.names = [];
      for (const f of ['C:\\Downloads\\Setup.EXE', 'a/b/../my setup (2).AppImage', 'file.exe.', '...exe', 'a/',
                       'tool.rpm', 'a'.repeat(125) + '.exe'])
        r.names.push(await call('pelko_update_begin', { filename: f }));
      r.totals = [];
      for (const t of [12.5, -1, 2 ** 64, '5', true]) r.totals.push(await call('pelko_update_begin', { filename: 'x.exe', total: t }));
      r.noName = await call('pelko_update_begin', { total: 5 });
      r.nullTotal = await call('pelko_update_begin', { filename: 'x.exe', total: null });
      r.unannounced = [await call('pelko_update_chunk', { data: 'QUJD' }), await call('pelko_update_chunk', { data: '' })];
      r.begin = await call('pelko_update_begin', { filename: 'r.msi', total: 1000 });
      r.incomplete = await call('pelko_update_install', {});
      const bytes = (n) => btoa('z'.repeat(n));
      r.chunks = [await call('pelko_update_chunk', { data: bytes(333) }),
                  await call('pelko_update_chunk', { data: bytes(2) }),
                  await call('pelko_update_chunk', { data: 'QU-J' }),
                  await call('pelko_update_chunk', { data: bytes(865) })];
      r.mismatch = (await call('pelko_update_begin', { filename: 'm.exe', total: 12 })).ok;
      r.ten = await call('pelko_update_chunk', { data: 'QUJDREVGR0hJSg==' });
      r.sizeMismatch = await call('pelko_update_install', {});
      r.again = await call('pelko_update_begin', { filename: 'r.msi', total: 0 });
      r.events = events;
      pqReport('refusals', r);
    )JS"));
    Program program(cmdpage::program_options());
    json r = cmdpage::report("refusals", 60s);
    const std::string dir = std::string(std::getenv("TMPDIR")) + "/pelko-update/";
    EXPECT_EQ(r["chunkFirst"], json({{"err", "no download in progress"}}));
    EXPECT_EQ(r["chunkEmptyFirst"], json({{"err", "no download in progress"}}));
    EXPECT_EQ(r["badFirst"], json({{"err", "bad base64"}}));
    EXPECT_EQ(r["installFirst"], json({{"err", "no download in progress"}}));
    EXPECT_EQ(r["names"], json::array({{{"ok", dir + "Setup.EXE"}},
                                       {{"ok", dir + "mysetup2.AppImage"}},
                                       {{"ok", dir + "file.exe"}},
                                       {{"err", "unsupported installer kind"}},
                                       {{"err", "bad installer name"}},
                                       {{"err", "unsupported installer kind"}},
                                       {{"err", "bad installer name"}}}));
    for (const json& t : r["totals"])
        EXPECT_EQ(t.value("err", std::string()).rfind("invalid args `total` for command `pelko_update_begin`: ", 0), 0u)
            << t;
    EXPECT_EQ(r["noName"]["err"], "invalid args `filename` for command `pelko_update_begin`: command "
                                  "pelko_update_begin missing required key filename");
    EXPECT_EQ(r["nullTotal"], json({{"ok", dir + "x.exe"}}));
    EXPECT_EQ(r["unannounced"], json::array({{{"ok", 3}}, {{"ok", 3}}}));
    EXPECT_EQ(r["incomplete"], json({{"err", "incomplete download"}}));
    EXPECT_EQ(r["chunks"], json::array({{{"ok", 333}}, {{"ok", 335}}, {{"err", "bad base64"}}, {{"ok", 1200}}}));
    EXPECT_EQ(r["ten"], json({{"ok", 10}}));
    EXPECT_EQ(r["sizeMismatch"], json({{"err", "size mismatch"}}));
    EXPECT_EQ(r["events"], json::array({progress(3, 0, -1), progress(3, 0, -1), progress(333, 1000, 33),
                                        progress(335, 1000, 34), progress(1200, 1000, 100), progress(10, 12, 83)}));
    // A begin with the same name empties the file again; the others stay.
    EXPECT_EQ(read_file(dir + "r.msi"), "");
    EXPECT_EQ(read_file(dir + "m.exe"), "ABCDEFGHIJ");
    EXPECT_EQ(read_file(dir + "x.exe"), "ABC");
    EXPECT_EQ(program.wait(500ms), std::nullopt) << "no install succeeded, so the program runs on";
}

}  // namespace
