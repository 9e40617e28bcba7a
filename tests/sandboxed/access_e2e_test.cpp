// Who may call commands, end to end: real pages of the stand-in in the real
// program. The access table admits windows "main", "pelko-battle-*" and
// "private-*" on local content and on https pages of the maker's subdomains;
// everything else is refused with the not-allowed text before any argument is
// read. Also the answers that pass the table without reaching a body, the
// application's own answers, the argument error texts, and an event sent by
// native code reaching every listening page.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "command_page.hpp"

namespace {

using namespace std::chrono_literals;
using harness::Program;
using harness::Standin;
using nlohmann::json;

const std::string kHost(settings::web_host);
const std::string kMaker(settings::maker_domain);

json refused(std::string_view key) { return {{"err", "Command " + std::string(key) + " not allowed by ACL"}}; }

// Runs the calls of /cases.json ([[cmd, args], ...]; args {"$bytes": [..]}
// are sent as raw bytes) and reports the answers under `name`.
std::string run_cases_script(std::string_view name) {
    return R"JS(
  const cases = JSON.parse(await waitFor('/cases.json'));
  const answers = [];
  for (const [cmd, args] of cases)
    answers.push(await call(cmd, args && args.$bytes ? new Uint8Array(args.$bytes) : args));
  pqReport(')JS" + std::string(name) + R"JS(', answers);
)JS";
}

void serve_cases(const json& cases) {
    Standin::set_page(cmdpage::web_origin() + "/cases.json", cases.dump(), "application/json");
}

// The four calls each page of the walk makes; from an admitted page they
// reach the program's bodies and the framework's services.
constexpr const char* kProbes = R"JS(
  [await call('tts_available', {}), await call('pelko_window_ctl', { op: 'nope' }),
   await call('plugin:window|title', {}), await call('plugin:app|version', {})]
)JS";

json admitted_probes() {
    return json::array({{{"ok", true}}, {{"err", "pelko_window_ctl: unknown op"}}, "title", {{"ok", "2.0.0"}}});
}
json refused_probes() {
    return json::array({refused("tts_available"), refused("pelko_window_ctl"), refused("plugin:window|title"),
                        refused("plugin:app|version")});
}

// The window title is not fixed here; any text is fine where "title" stands.
void expect_probes(json got, const json& want, const std::string& where) {
    ASSERT_TRUE(got.is_array() && got.size() == 4) << where << ": " << got.dump();
    if (want[2] == "title") {
        EXPECT_TRUE(got[2].contains("ok") && got[2]["ok"].is_string()) << where << ": " << got[2].dump();
        got[2] = "title";
    }
    EXPECT_EQ(got, want) << where;
}

// The main window walks from the start address over other addresses; every
// page reports what its calls answer and goes on to the next.
TEST(PageAccess, MainWindowAdmitsSecureMakerSubdomainsOnly) {
    struct Stop { std::string url; bool admitted; };
    const std::vector<Stop> walk = {
        {harness::panel_start_url(), true},
        {"https://" + kHost + "/elsewhere/deeper?a=b&c=%20d#fragment", true},
        {"http://" + kHost + "/app/quennet/plain", false},
        {"https://foreign.example.org/app/quennet", false},
        {"https://" + kMaker + "/", false},
        {"https://" + kMaker + ".evil.test/", false},
        {"https://deep.sub." + kMaker + "/x", true},
        {"https://" + std::string(settings::other_site) + "/y?z=1", true},
    };
    Standin::reset();
    for (std::size_t i = 0; i < walk.size(); ++i) {
        std::string next = i + 1 < walk.size() ? json(walk[i + 1].url).dump() : "null";
        std::string script = "pqReport('stop-" + std::to_string(i) + "', { href: location.href, answers: " + kProbes +
                             " });\n  const next = " + next + ";\n  if (next) location.href = next;";
        std::string url = walk[i].url.substr(0, walk[i].url.find_first_of("?#"));
        Standin::set_page(url, cmdpage::page(script));
    }
    Program program(cmdpage::program_options());
    for (std::size_t i = 0; i < walk.size(); ++i) {
        json stop = cmdpage::report("stop-" + std::to_string(i));
        EXPECT_EQ(stop["href"], walk[i].url) << "the walk went astray";
        expect_probes(stop["answers"], walk[i].admitted ? admitted_probes() : refused_probes(), walk[i].url);
    }
}

// From the panel page: what passes the table, what it refuses, the answers
// without a body, the application's answers and the argument error texts.
TEST(PageAccess, PanelPageAnswers) {
    struct Case { std::string cmd; json args; json want; bool reason_open = false; };
    const auto arg_error = [](std::string_view key, std::string_view cmd, std::string_view reason) {
        return json{{"err", "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " +
                                std::string(reason)}};
    };
    const std::vector<Case> cases = {
        {"tts_available", json::object(), {{"ok", true}}},
        {"pelko_window_ctl", {{"op", "nope"}}, {{"err", "pelko_window_ctl: unknown op"}}},
        {"plugin:window|internal_toggle_maximize", json::object(), {{"ok", nullptr}}},
        {"plugin:window|internal_toggle_maximize", json::object(), {{"ok", nullptr}}},
        {"plugin:window|set_size", {{"width", 400}, {"height", 300}}, refused("plugin:window|set_size")},
        {"plugin:window|start_dragging", json::object(), refused("plugin:window|start_dragging")},
        {"plugin:webview|create_webview_window", {{"label", "x"}, {"url", "/"}}, refused("plugin:webview|create_webview_window")},
        {"no_such_command", json::object(), refused("no_such_command")},
        {"tts_Stop", json::object(), refused("tts_Stop")},
        {"tts_stop ", json::object(), refused("tts_stop ")},
        {"pelko_update", json::object(), refused("pelko_update")},
        {"ovra_set_options", json::object(), {{"err", "Command ovra_set_options not found"}}},
        {"plugin:tray|new", {{"options", json::object()}}, {{"err", "plugin tray not found"}}},
        {"plugin:app|name", json::object(), {{"ok", "Pelko-quennet"}}},
        {"plugin:app|version", json::object(), {{"ok", "2.0.0"}}},
        {"plugin:app|identifier", json::object(), {{"ok", std::string(settings::app_identifier)}}},
        {"tts_speak", json::object(), arg_error("text", "tts_speak", "command tts_speak missing required key text")},
        {"tts_speak", {{"text", nullptr}}, arg_error("text", "tts_speak", ""), true},
        {"tts_speak", {{"$bytes", {1}}},
         arg_error("text", "tts_speak",
                   "command tts_speak expected a value for key text but the IPC call used a bytes payload")},
        {"tts_stop", {{"$bytes", {1}}}, {{"ok", nullptr}}},
        {"pelko_update_begin", {{"filename", "x.exe"}, {"total", 12.5}}, arg_error("total", "pelko_update_begin", ""), true},
        {"pelko_update_begin", {{"filename", "x.exe"}, {"total", -1}}, arg_error("total", "pelko_update_begin", ""), true},
        {"pelko_open_window", {{"url", 1}, {"width", "x"}}, arg_error("url", "pelko_open_window", ""), true},
    };
    json list = json::array();
    for (const auto& c : cases) list.push_back({c.cmd, c.args});
    Standin::reset();
    serve_cases(list);
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(run_cases_script("answers")));
    Program program(cmdpage::program_options());
    json answers = cmdpage::report("answers");
    ASSERT_TRUE(answers.is_array() && answers.size() == cases.size()) << answers.dump();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const std::string where = c.cmd + " " + c.args.dump();
        if (!c.reason_open) {
            EXPECT_EQ(answers[i], c.want) << where;
            continue;
        }
        // The reason is the JSON reader's own text: only its start is fixed.
        const std::string prefix = c.want["err"];
        const std::string got = answers[i].value("err", std::string());
        EXPECT_TRUE(got.starts_with(prefix) && got.size() > prefix.size()) << where << ": " << answers[i].dump();
    }
}

// What a frame tries: the page API (never given to it) and a post straight to
// the message handler; it hands the outcome to its parent, which reports it.
constexpr const char* kFrameScript = R"JS(
(async () => {
  const out = { api: typeof window.__WVL__ };
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.wvl;
  try { out.direct = h ? await h.postMessage({ c: 'tts_available', a: {} }) : 'no handler'; }
  catch (e) { out.direct = 'threw ' + e; }
  const name = new URLSearchParams(location.search).get('name') || location.hash.slice(1);
  (window.opener || window.parent).postMessage({ frame: name, out }, '*');
})();
)JS";

std::string frame_page() {
    return std::string("<!doctype html><html><body><script>") + kFrameScript + "</script></body></html>";
}

// Frames of other origins inside the panel page, and a window it opens
// itself, can call nothing, not even by posting to the handler directly.
TEST(PageAccess, NoFrameOrOpenedWindowCanCall) {
    Standin::reset();
    const std::string maker_sub = "https://www." + kMaker;
    for (const std::string& url : {std::string("https://foreign.example.org/frame"), maker_sub + "/frame",
                                   cmdpage::web_origin() + "/frame"})
        Standin::set_page(url, frame_page());
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
  window.addEventListener('message', (e) => {
    if (e.data && e.data.frame) pqReport('frame-' + e.data.frame, e.data.out);
  });
  const h = window.webkit.messageHandlers.wvl;
  pqReport('top', {
    noKey: await h.postMessage({ c: 'tts_available', a: {} }),
    wrongKey: await h.postMessage({ k: '00000000000000000000000000000000', c: 'tts_available', a: {} }),
    withKey: await call('tts_available', {}),
  });
  const frame = (src, sandbox) => {
    const f = document.createElement('iframe');
    if (sandbox) f.setAttribute('sandbox', 'allow-scripts');
    f.src = src;
    document.body.appendChild(f);
  };
  frame('https://foreign.example.org/frame?name=foreign');
  frame(')JS" + maker_sub + R"JS(/frame?name=maker');
  frame('/frame?name=sandboxed', true);
  frame('data:text/html,' + encodeURIComponent('<script>' + )JS" + json(std::string(kFrameScript)).dump() +
                                                              R"JS( + '</scr' + 'ipt>') + '#data');
  const w = window.open('/frame?name=popup', '_blank');
  pqReport('opened', w !== null && w !== undefined);
)JS"));
    Program program(cmdpage::program_options());
    const json no_call = {{"ok", false}, {"e", "Command tts_available not allowed by ACL"}};
    json top = cmdpage::report("top");
    EXPECT_EQ(top["noKey"], no_call);
    EXPECT_EQ(top["wrongKey"], no_call);
    EXPECT_EQ(top["withKey"], json({{"ok", true}})) << "the same call through the page API proceeds";
    for (const char* name : {"foreign", "maker", "sandboxed", "data"}) {
        json out = cmdpage::report(std::string("frame-") + name);
        EXPECT_EQ(out["api"], "undefined") << name;
        EXPECT_EQ(out["direct"], no_call) << name << ": the frame reaches the handler, but holds no key";
    }
    // WebKit opens no window unless asked to; should one ever open, it must
    // not be able to call either.
    if (cmdpage::report("opened") == true) {
        json out = cmdpage::report("frame-popup");
        EXPECT_EQ(out["api"], "undefined");
        EXPECT_TRUE(out["direct"] == no_call || out["direct"] == "no handler") << out.dump();
    }
}

// The label of a window decides: the default label of an opened window is
// refused everything, "private-x" and "pelko-battle-" (an empty tail) are
// admitted. An update's progress, sent by native code, reaches the listeners
// of every window.
TEST(PageAccess, WindowLabelsAndAnEventToEveryWindow) {
    Standin::reset();
    for (const char* name : {"game", "private", "battle"})
        Standin::set_page(cmdpage::web_origin() + "/win/" + name, cmdpage::page(std::string(R"JS(
  const name = location.pathname.split('/').pop();
  const events = [];
  const listen = await window.__WVL__.event.listen('pelko://update-progress', (e) => events.push(e.payload))
    .then(() => 'ok', (e) => e);
  pqReport('win-' + name, { listen, answers: )JS") + kProbes + R"JS( });
  if (listen !== 'ok') return;
  while (!events.length) await sleep(50);
  pqReport('events-' + name, events);
)JS"));
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
  const events = [];
  await window.__WVL__.event.listen('pelko://update-progress', (e) => events.push(e.payload));
  const r = {};
  r.open = [await call('pelko_open_window', { url: location.origin + '/win/game' }),
            await call('pelko_open_window', { url: location.origin + '/win/private', label: 'private-x' }),
            await call('pelko_open_window', { url: location.origin + '/win/battle', label: 'pelko-battle-' })];
  await waitFor('/go');
  r.begin = typeof (await call('pelko_update_begin', { filename: 'a.deb', total: 3 })).ok;
  r.chunk = await call('pelko_update_chunk', { data: 'QUJD' });
  while (!events.length) await sleep(50);
  r.events = events;
  pqReport('main', r);
)JS"));
    Program program(cmdpage::program_options());
    json game = cmdpage::report("win-game");
    EXPECT_EQ(game["listen"], refused("plugin:event|listen")["err"]);
    expect_probes(game["answers"], refused_probes(), "pelko-game");
    for (const char* name : {"private", "battle"}) {
        json win = cmdpage::report(std::string("win-") + name);
        EXPECT_EQ(win["listen"], "ok") << name;
        expect_probes(win["answers"], admitted_probes(), name);
    }

    Standin::set_page(cmdpage::web_origin() + "/go", "go", "text/plain");
    const json progress = json::array({{{"received", 3}, {"total", 3}, {"percent", 100}}});
    json main = cmdpage::report("main");
    EXPECT_EQ(main["open"], json::array({{{"ok", nullptr}}, {{"ok", nullptr}}, {{"ok", nullptr}}}));
    EXPECT_EQ(main["begin"], "string") << "the path of the created file";
    EXPECT_EQ(main["chunk"], json({{"ok", 3}}));
    EXPECT_EQ(main["events"], progress);
    EXPECT_EQ(cmdpage::report("events-private"), progress);
    EXPECT_EQ(cmdpage::report("events-battle"), progress);
}

void xdotool(std::vector<std::string> args) {
    Program::Options o;
    o.path = "xdotool";
    o.args = std::move(args);
    auto r = harness::run_program(o, 30s);
    if (r.status != 0) ADD_FAILURE() << "xdotool: " << r.err;
}

// The local placeholder page has no script of its own. The panel page opens
// the web inspector and then goes to the local page; the inspector's console,
// typed into like a user would, adds a script of the stand-in to it, and that
// script reports what its calls answer.
TEST(PageAccess, LocalContentInTheMainWindowMayCall) {
    Standin::reset();
    Standin::set_page(cmdpage::web_origin() + "/local.js", std::string(R"JS(
(async () => {
  if (window.reported) return;
  window.reported = true;
  async function call(cmd, args) {
    try { return { ok: await window.__WVL__.core.invoke(cmd, args) }; } catch (e) { return { err: e }; }
  }
  const data = { href: location.href, answers: )JS") + kProbes + R"JS( };
  fetch(')JS" + cmdpage::web_origin() + R"JS(/__standin/report', { method: 'POST', headers: { 'Content-Type': 'text/plain' },
        body: JSON.stringify({ name: 'local', data, url: location.href }) });
})();
)JS", "text/javascript");
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
  pqReport('devtools', await call('plugin:webview|internal_toggle_devtools', {}));
  location.href = 'wvl://localhost/';
)JS"));
    Program program(cmdpage::program_options());
    ASSERT_EQ(cmdpage::report("devtools"), json({{"ok", nullptr}}));
    auto window = harness::wait_x_window(program.pid());
    ASSERT_TRUE(window);
    auto g = harness::x_window_geometry(*window);
    ASSERT_TRUE(g);
    // The console's prompt is the inspector's last line, at the window's foot
    // (the screen is 1080 pixels high).
    const int prompt_y = std::min(g->y + g->height, 1080) - 16;
    const std::string typed = "document.head.append(Object.assign(document.createElement('script'), {src: '" +
                              cmdpage::web_origin() + "/local.js'}))";
    std::optional<json> local;
    // The inspector may not be ready for the first attempts.
    for (int attempt = 0; attempt < 10 && !local; ++attempt) {
        xdotool({"mousemove", std::to_string(g->x + 300), std::to_string(prompt_y), "click", "1"});
        xdotool({"key", "ctrl+a", "BackSpace"});
        xdotool({"type", "--delay", "10", typed});
        xdotool({"key", "Return"});
        local = Standin::wait_report("local", 5s);
    }
    ASSERT_TRUE(local) << "could not run a script in the local page through the inspector";
    EXPECT_EQ((*local)["data"]["href"], "wvl://localhost/");
    expect_probes((*local)["data"]["answers"], admitted_probes(), "local content");
}

}  // namespace
