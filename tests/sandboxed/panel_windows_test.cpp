// Panel windows and second instances, started from the panel page.
#include <signal.h>

#include <functional>
#include <map>

#include "command_page.hpp"

namespace {

using namespace std::chrono_literals;
using harness::Program;
using harness::Standin;
using nlohmann::json;

// What a page in an opened window can do: the access table decides.
constexpr const char* kOpenedPage = R"JS(
  pqReport('opened-' + location.pathname.slice(1), {
    href: location.href,
    panelUrl: window.__QV_PANEL_URL,
    bootLang: typeof window.__QV_BOOT_LANG,
    bridge: window.__PELKO_DESKTOP__ === true && typeof window.__qvScopeTarget === 'function',
    tts: await call('tts_available', {}),
    ctl: await call('pelko_window_ctl', { op: 'front' }),
    ready: await call('pelko_app_ready', {}),
  });
)JS";

// Returns the id in the decimal form that the window lists use, so the two can be compared as
// strings: 0x1a00007 becomes "27262983". An unreadable property or one without an id gives an
// empty string, which equals no window.
std::string active_window() {
    auto v = harness::x_window_property("root", "_NET_ACTIVE_WINDOW");
    if (!v) return "";
    // "window id # 0x1a00007" -> the id as xdotool prints it (decimal).
    auto at = v->find("0x");
    return at == std::string::npos ? "" : std::to_string(std::stoul(v->substr(at), nullptr, 16));
}

// Page and test advance in turns. The page reports "at-n" and then waits for /step/n, which the
// test serves only after checking the windows, so each check sees the state left by one known
// call. Serving a step too early would let the next call change the focus under the check.
TEST(PanelWindows, OpenBringForwardRefuseAndSecondInstance) {
    Standin::reset();
    const std::string web = cmdpage::web_origin();
    const std::string host(settings::web_host);
    std::string upper_host = host;
    for (char& c : upper_host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* path : {"/game", "/game2", "/elsewhere", "/titled", "/untitled"})
        Standin::set_page(web + path, cmdpage::page(kOpenedPage));
    // The second instance loads this same page. The "from=second" branch makes it report and stop;
    // without it, the second instance would run the whole list of calls again and start further
    // programs.
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
      if (location.search.includes('from=second')) {
        pqReport('second-instance', location.href);
        return;
      }
      const step = async (n) => { pqReport('at-' + n, true); await waitFor('/step/' + n); };
      const r = {};
      r.refused = [];
      for (const url of ['https://foreign.example.org/', 'http://)JS" + host + R"JS(/x',
                         'https://www.)JS" + std::string(settings::maker_domain) + R"JS(/', '/relative', 'not an address'])
        r.refused.push(await call('pelko_open_window', { url }));
      r.noUrl = await call('pelko_open_window', { label: 'x' });
      r.badWidth = await call('pelko_open_window', { url: location.origin + '/game', width: '800' });
      r.open = await call('pelko_open_window',
                          { url: location.origin + '/game?x=1', label: 'My Game #2: بازی_one-x', width: 100, height: 100 });
      await step(1);
      r.front = await call('pelko_window_ctl', { op: 'front' });
      await step(2);
      r.again = await call('pelko_open_window', { url: location.origin + '/elsewhere', label: 'MyGame2_one-x', width: 2000 });
      await step(3);
      r.mainLabel = await call('pelko_open_window', { url: location.origin + '/game2', label: 'main' });
      r.defaultLabel = await call('pelko_open_window', { url: location.origin + '/game2' });
      r.emptyTitle = await call('pelko_open_window', { url: location.origin + '/untitled', label: 'private-u', title: '' });
      r.title = await call('pelko_open_window', { url: location.origin + '/titled', label: 'private-t', title: 'Custom <b>' });
      r.appRefused = [await call('pelko_open_app_window', { url: 'https://foreign.example.org/' }),
                      await call('pelko_open_app_window', { url: '/app/quennet' })];
      r.app = await call('pelko_open_app_window', { url: 'https://)JS" + upper_host + R"JS(:443/app/quennet?from=second#f' });
      pqReport('answers', r);
    )JS"));

    Program program(cmdpage::program_options());
    ASSERT_TRUE(harness::wait_x_window(program.pid()));

    cmdpage::report("at-1");
    // This label is "My Game #2: بازی_one-x" reduced to "MyGame2_one-x": spaces, "#", ":" and the
    // Persian letters are dropped. The page's later call with the short form must therefore find
    // this same window.
    json game = cmdpage::report("opened-game");
    EXPECT_EQ(game["href"], web + "/game?x=1");
    EXPECT_EQ(game["panelUrl"], harness::panel_start_url()) << "the built-in address, not the opened one";
    EXPECT_EQ(game["bootLang"], "undefined");
    EXPECT_EQ(game["bridge"], true);
    // "MyGame2_one-x" matches no window pattern of the access table.
    EXPECT_EQ(game["tts"], json({{"err", "Command tts_available not allowed by ACL"}}));
    EXPECT_EQ(game["ctl"], json({{"err", "Command pelko_window_ctl not allowed by ACL"}}));
    auto windows = harness::x_windows_of(program.pid());
    ASSERT_EQ(windows.size(), 2u);
    // The rest of the test relies on this order, main window first and opened window second.
    const std::string main_window = windows[0], game_window = windows[1];
    EXPECT_EQ(harness::x_window_name(game_window), std::optional<std::string>("پلکو"));
    auto geometry = harness::x_window_geometry(game_window);
    ASSERT_TRUE(geometry);
    // The page asked for 100 by 100, so the size found here is a lower limit put in place of the
    // request.
    EXPECT_EQ(geometry->width, 480);
    EXPECT_EQ(geometry->height, 360);
    // The window manager moves the focus on its own time, so the focus checks poll instead of
    // looking once.
    EXPECT_TRUE(harness::wait_until([&] { return active_window() == game_window; })) << "a new window takes the focus";

    // Lets the page go on to its "front" call, which has to bring the main window back over the
    // game window.
    Standin::set_page(web + "/step/1", "go", "text/plain");
    cmdpage::report("at-2");
    EXPECT_TRUE(harness::wait_until([&] { return active_window() == main_window; }));
    Standin::set_page(web + "/step/2", "go", "text/plain");
    cmdpage::report("at-3");
    EXPECT_TRUE(harness::wait_until([&] { return active_window() == game_window; })) << "the same label comes forward";
    // Still two windows: the repeated label selected the existing one, and the new address and the
    // width of 2000 were ignored.
    EXPECT_EQ(harness::x_windows_of(program.pid()).size(), 2u);
    geometry = harness::x_window_geometry(game_window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 480) << "brought forward, not resized";
    // Has to be served before the answers are awaited, as the page is held at its third step until
    // then.
    Standin::set_page(web + "/step/3", "go", "text/plain");

    json r = cmdpage::report("answers");
    // In the order of the page's list: a foreign host, the own host over plain http, the maker's
    // www host, a relative path and text that is no address. The http address counts as foreign
    // although its host is right, while the last two fail as addresses.
    EXPECT_EQ(r["refused"], json::array({{{"err", "pelko_open_window: foreign host refused"}},
                                         {{"err", "pelko_open_window: foreign host refused"}},
                                         {{"err", "pelko_open_window: foreign host refused"}},
                                         {{"err", "pelko_open_window: bad address"}},
                                         {{"err", "pelko_open_window: bad address"}}}));
    EXPECT_EQ(r["noUrl"]["err"], "invalid args `url` for command `pelko_open_window`: command pelko_open_window "
                                 "missing required key url");
    // Finding the text at position 0 means that the message starts with it, so the detail after
    // the colon is left open. Had the call succeeded, the empty default would fail the check.
    EXPECT_EQ(r["badWidth"].value("err", std::string()).rfind(
                  "invalid args `width` for command `pelko_open_window`: ", 0),
              0u);
    // The answers arrive at all only because the page kept running, so the call with the label
    // "main" did not navigate the main window away.
    for (const char* k : {"open", "front", "again", "mainLabel", "defaultLabel", "emptyTitle", "title", "app"})
        EXPECT_EQ(r[k], json({{"ok", nullptr}})) << k;
    EXPECT_EQ(r["appRefused"], json::array({{{"err", "foreign host refused"}}, {{"err", "bad address"}}}));
    EXPECT_FALSE(harness::Standin::wait_report("opened-elsewhere", 100ms)) << "the game window was not navigated";

    // The default label "pelko-game" gets no command access at all.
    json game2 = cmdpage::report("opened-game2");
    EXPECT_EQ(game2["tts"], json({{"err", "Command tts_available not allowed by ACL"}}));
    EXPECT_EQ(game2["ready"], json({{"err", "Command pelko_app_ready not allowed by ACL"}}));
    // "private-" labels may call commands.
    json titled = cmdpage::report("opened-titled");
    // Two separate checks meet here. The access table lets the "private-" label through, so the
    // first command works, but the readiness command then applies its own rule and refuses a
    // window that is not the main one.
    EXPECT_EQ(titled["tts"], json({{"ok", true}}));
    EXPECT_EQ(titled["ready"], json({{"err", "ready: not the application's own page"}}));
    // Waits until the untitled window has loaded its page, so that it is there when the titles are
    // counted.
    cmdpage::report("opened-untitled");
    std::map<std::string, int> titles;
    // A title that cannot be read is counted as "?", which keeps it apart from a window whose
    // title is really empty.
    for (const auto& w : harness::x_windows_of(program.pid())) titles[harness::x_window_name(w).value_or("?")]++;
    EXPECT_EQ(titles["Custom <b>"], 1);
    EXPECT_EQ(titles[""], 1) << "an empty title stays empty";
    EXPECT_EQ(titles["پلکو"], 2);

    // The second instance: the program itself, with the normalised address as its one argument.
    std::vector<cmdpage::Child> second;
    // The new process may take a moment to appear. The list is cleared in each round so that no
    // child is collected twice, and the count is checked after the loop, which also covers a wait
    // that ran out.
    harness::wait_until([&] {
        second.clear();
        for (auto& c : cmdpage::children_of(program.pid()))
            if (c.argv.size() == 2 && c.argv[1].find("from=second") != std::string::npos) second.push_back(c);
        return !second.empty();
    });
    ASSERT_EQ(second.size(), 1u);
    // The page gave the host in capitals and with ":443". Both are normalised, the default port
    // being dropped, while path, query and fragment stay.
    EXPECT_EQ(second[0].argv[1], "https://" + host + "/app/quennet?from=second#f");
    char exe[4096];
    // The link in /proc names the file that is really running, which argv alone would not prove.
    // readlink adds no terminating NUL, so the string is built from the returned length.
    ssize_t n = readlink(("/proc/" + std::to_string(second[0].pid) + "/exe").c_str(), exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(exe, static_cast<std::size_t>(n)), harness::program_path());
    EXPECT_EQ(cmdpage::report("second-instance"), "https://" + host + "/app/quennet?from=second#f");
    // The second instance is a process of its own and is ended here, after its report has come in.
    kill(second[0].pid, SIGTERM);
}

}  // namespace
