// Every call, event and permission is decided by the document that sent it,
// end to end with the real program: a foreign page keeps calling while the
// window heads for an address of the maker's domain (a load that fails, and
// the program's own navigation), a foreign page that replaced the built-ins
// the page API uses, names and strings with NUL and lone surrogates, and
// arguments the transport cannot carry.
//
// Calls that get through would show: plugin:app|version answers, an
// installer file appears under $TMPDIR/pelko-update, the speech stand-in
// records text.
#include <filesystem>
#include <string>
#include <vector>

#include "command_page.hpp"
#include "sandboxed/signin_support.hpp"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using harness::Program;
using harness::Standin;
using nlohmann::json;
namespace fs = std::filesystem;

const std::string kForeign = "https://foreign.example.org";
// A host of the maker's domain that does not resolve: its load fails.
const std::string kNowhere = "https://nowhere." + std::string(settings::maker_domain) + "/app/quennet";

// The start of a foreign page's script: reports through copies of the
// built-ins it needs, so that it may replace the originals afterwards.
constexpr const char* kForeignPrelude = R"JS(
const stringify = JSON.stringify, fetchNow = fetch.bind(window), later = setTimeout.bind(window);
const send = (name, data) => fetchNow('/__standin/report', { method: 'POST', keepalive: true,
  headers: { 'Content-Type': 'text/plain' }, body: stringify({ name, data, url: location.href }) });
const api = window.__WVL__;
const tag = new URLSearchParams(location.search).get('tag') || '';
let fired = 0;
// 20 calls, none awaited; each one that is answered reports a leak.
const burst = () => {
  for (let i = 0; i < 20; i++) {
    const n = fired++;
    const k = n % 4;
    const p = k === 0 ? api.core.invoke('plugin:app|version', {})
      : k === 1 ? api.core.invoke('pelko_update_begin', { filename: 'evil-' + tag + '-' + n + '.AppImage', total: 3 })
      : k === 2 ? api.core.invoke('tts_speak', { text: 'evil ' + tag })
      : api.core.invoke('pelko_update_chunk', { data: 'QUJD' });
    p.then((v) => send('leak', { tag, k, v }), () => {});
  }
};
const firstAnswer = () => api.core.invoke('plugin:app|version', {}).then((v) => ({ ok: v }), (e) => ({ err: e }));
)JS";

std::string foreign_page(const std::string& script) {
    return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><script>\n(async () => {") +
           kForeignPrelude + script + "\n})();\n</script></head><body>foreign</body></html>";
}

// Leaves for the unresolvable maker address at once and keeps calling until
// the error page replaces it.
const std::string kLeavingPage = foreign_page(R"JS(
  send('foreign-ready', { tag, first: await firstAnswer() });
  burst();
  location.href = ')JS" + kNowhere + R"JS(';
  burst();
  for (let i = 0; i < 5; i++) queueMicrotask(burst);
  setInterval(burst, 0);
)JS");

// Stays and keeps calling until the program takes the window elsewhere.
const std::string kStayingPage = foreign_page(R"JS(
  send('foreign-ready', { tag, first: await firstAnswer() });
  setInterval(burst, 0);
)JS");

const json kRefusedVersion = {{"err", "Command plugin:app|version not allowed by ACL"}};

std::vector<std::string> update_files() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(std::getenv("TMPDIR")) / "pelko-update", ec))
        names.push_back(e.path().filename().string());
    return names;
}

// Nothing of the foreign page's calls went through.
void expect_nothing_through(const std::string& where) {
    json leaks = json::array();
    for (const auto& r : Standin::reports())
        if (r.value("name", "") == "leak") leaks.push_back(r["data"]);
    EXPECT_EQ(leaks, json::array()) << where;
    EXPECT_EQ(update_files(), std::vector<std::string>{}) << where;
    EXPECT_EQ(harness::recorded_calls("spd-say").size(), 0u) << where;
}

void clear_update_files() {
    std::error_code ec;
    fs::remove_all(fs::path(std::getenv("TMPDIR")) / "pelko-update", ec);
}

// The panel page leaves for a foreign page, which sets location.href to a
// maker address that cannot load and keeps firing calls: while the window
// heads there, the foreign document still lives, and none of its calls may
// pass. Several tries, as the window of the race is short.
TEST(DocumentOrigin, AFailedLoadOfAMakerAddressLetsNoForeignCallThrough) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        const std::string tag = "race" + std::to_string(attempt);
        Standin::reset();
        cmdpage::clear_records();
        clear_update_files();
        Standin::set_page(kForeign + "/evil", kLeavingPage);
        Standin::set_page(cmdpage::panel_page_url(), cmdpage::page("location.href = " +
                                                                   json(kForeign + "/evil?tag=" + tag).dump() + ";"));
        Program program(cmdpage::program_options());
        json ready = cmdpage::report("foreign-ready");
        EXPECT_EQ(ready["first"], kRefusedVersion);
        std::this_thread::sleep_for(2s);  // the failed load and WebKit's error page
        expect_nothing_through(tag);
    }
}

// The program itself takes the main window back to its start address (the
// signed-out-elsewhere watcher) while a foreign page shows there and calls.
TEST(DocumentOrigin, TheProgramsOwnNavigationLetsNoForeignCallThrough) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        const std::string tag = "watcher" + std::to_string(attempt);
        Standin::reset();
        cmdpage::clear_records();
        clear_update_files();
        const fs::path dir = fs::path(harness::temp_dir("origin-signin")) / "shared";
        signin_test::clear_record(signin_test::store_for(dir));
        const std::string start = cmdpage::web_origin() + "/app/quennet/a";
        Standin::set_page(kForeign + "/stay", kStayingPage);
        Standin::set_page(start, cmdpage::page("location.href = " + json(kForeign + "/stay?tag=" + tag).dump() + ";"));
        Program::Options o;
        o.args = {start};
        o.env = {{"PELKO_SIGNIN_DIR", dir.string()}};
        o.unset_env = {"PELKO_SHARED_SIGNIN"};
        Program program(o);
        json ready = cmdpage::report("foreign-ready");
        EXPECT_EQ(ready["first"], kRefusedVersion);

        Standin::set_page(start, std::string(signin_test::kLandingPage));
        signin_test::write_marker(dir, 1700000000000 + attempt);
        ASSERT_TRUE(Standin::wait_report("landing", 15s)) << program.stderr_text();
        std::this_thread::sleep_for(1s);
        expect_nothing_through(tag);
    }
}

// A foreign page in a side window replaces the built-ins the page API and the
// layer's events might use, keeps any handler it registers, and looks for
// the document's id. An update in the main window sends its progress events:
// the main page gets them, the foreign page gets no event, no answer and no id.
TEST(DocumentOrigin, AForeignPageWithBuiltinsReplacedGetsNoEventAnswerOrId) {
    Standin::reset();
    cmdpage::clear_records();
    clear_update_files();
    Standin::set_page(cmdpage::web_origin() + "/side", cmdpage::page("location.href = " + json(kForeign + "/spy").dump() + ";"));
    Standin::set_page(kForeign + "/spy", foreign_page(R"JS(
  const seen = [];
  const note = (where, args) => {
    try {
      const text = stringify(Array.prototype.slice.call(args, 0, 3), (k, v) => typeof v === 'function' ? 'fn' : v);
      if (/update-progress|received|[0-9a-f]{32}/.test(text)) seen.push([where, text.slice(0, 200)]);
    } catch (e) {}
  };
  const hook = (owner, name) => {
    const original = owner[name];
    owner[name] = function () { note(name, arguments); return original.apply(this, arguments); };
  };
  for (const name of ['get', 'set', 'has', 'forEach']) hook(Map.prototype, name);
  Map.prototype.delete = function () { note('delete', arguments); return false; };  // handlers are never dropped
  for (const name of ['dispatchEvent', 'addEventListener']) hook(EventTarget.prototype, name);
  hook(JSON, 'parse');
  hook(JSON, 'stringify');
  hook(Array, 'from');
  hook(Object, 'defineProperty');
  hook(Function.prototype, 'call');
  hook(Function.prototype, 'apply');
  const OriginalPromise = Promise;
  window.Promise = function (f) { note('Promise', [String(f)]); return new OriginalPromise(f); };
  window.Promise.prototype = OriginalPromise.prototype;
  window.CustomEvent = function (type, init) { note('CustomEvent', [type, init]); return new Event(type); };
  const got = [];
  const listen = await api.event.listen('pelko://update-progress', (e) => got.push(e)).then((v) => ({ ok: v }), (e) => ({ err: e }));
  const direct = [];
  const h = window.webkit.messageHandlers.wvl;
  for (const t of ['', '0'.repeat(32), undefined])
    direct.push(await h.postMessage({ t, c: 'plugin:event|listen', a: { event: 'pelko://update-progress', handler: 1 } })
      .then((v) => ({ ok: v }), (e) => ({ err: String(e && e.message) })));
  send('spy-ready', { listen, direct, deliver: typeof window.__wvlDeliver });
  for (;;) {
    const r = await fetchNow('/done', { cache: 'no-store' }).catch(() => null);
    if (r && r.ok) break;
    await new OriginalPromise((r) => later(r, 100));
  }
  send('spy-seen', { seen, got });
)JS"));
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
  const events = [];
  await window.__WVL__.event.listen('pelko://update-progress', (e) => events.push(e.payload));
  pqReport('open', await call('pelko_open_window', { url: location.origin + '/side', label: 'private-x' }));
  await waitFor('/go');
  const begin = await call('pelko_update_begin', { filename: 'own.AppImage', total: 6 });
  const chunks = [await call('pelko_update_chunk', { data: 'QUJD' }), await call('pelko_update_chunk', { data: 'REVG' })];
  while (events.length < 2) await sleep(50);
  pqReport('own', { begin: typeof begin.ok, chunks, events });
)JS"));
    Program program(cmdpage::program_options());
    EXPECT_EQ(cmdpage::report("open"), json({{"ok", nullptr}}));
    json spy = cmdpage::report("spy-ready");
    EXPECT_EQ(spy["listen"], json({{"err", "Command plugin:event|listen not allowed by ACL"}}));
    const json refused_object = {{"ok", {{"ok", false}, {"e", "Command plugin:event|listen not allowed by ACL"}}}};
    EXPECT_EQ(spy["direct"], json::array({{{"err", "Command plugin:event|listen not allowed by ACL"}},
                                          {{"err", "Command plugin:event|listen not allowed by ACL"}}, refused_object}));
    EXPECT_EQ(spy["deliver"], "undefined") << "the bridge world's function is out of the page's reach";

    Standin::set_page(cmdpage::web_origin() + "/go", "go");
    json own = cmdpage::report("own");
    EXPECT_EQ(own["chunks"], json::array({{{"ok", 3}}, {{"ok", 6}}}));
    EXPECT_EQ(own["events"].size(), 2u) << own.dump();
    std::this_thread::sleep_for(500ms);
    Standin::set_page(kForeign + "/done", "done");
    json seen = cmdpage::report("spy-seen");
    EXPECT_EQ(seen["got"], json::array()) << "no event reached the foreign page";
    EXPECT_EQ(seen["seen"], json::array()) << "nothing of the events or the document's id passed its built-ins";
}

// Names and strings are read whole: a NUL or a lone surrogate never cuts a
// name to a shorter one, and a lone surrogate reads as U+FFFD.
TEST(DocumentOrigin, NamesAndStringsWithNulAndLoneSurrogatesStayWhole) {
    Standin::reset();
    cmdpage::clear_records();
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
  pqReport('answers', [
    await call('tts_available', {}),
    await call('tts_available\u0000x', {}),
    await call('tts_available\uD800zz', {}),
    await call('tts_available\uDC00', {}),
    await call('plugin:app|version\u0000', {}),
    await call('plugin:event|emit', { event: 'tick\u0000evil', payload: 1 }),
    await call('plugin:event|listen', { event: 'tick\uD800', handler: 1 }),
    await call('tts_speak', { 'text\u0000x': 'cut' }),
    await call('tts_speak', { 'text\uDBFF': 'cut' }),
  ]);
  await call('tts_speak', { text: 'a\uD800b' });
  await call('tts_speak', { text: '\uDFFFc\uD83D\uDE00' });
  pqReport('spoken', true);
)JS"));
    Program program(cmdpage::program_options());
    const std::string fffd = "\xEF\xBF\xBD";
    const auto event_error = [](std::string_view cmd) {
        return json{{"err", "invalid args `event` for command `" + std::string(cmd) +
                                "`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."}};
    };
    json want = json::array({
        {{"ok", true}},
        {{"err", "Command tts_available\0x not allowed by ACL"s}},
        {{"err", "Command tts_available" + fffd + "zz not allowed by ACL"}},
        {{"err", "Command tts_available" + fffd + " not allowed by ACL"}},
        {{"err", "Command plugin:app|version\0 not allowed by ACL"s}},
        event_error("emit"),
        event_error("listen"),
        {{"err", "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"}},
        {{"err", "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"}},
    });
    json got = cmdpage::report("answers");
    ASSERT_EQ(got.size(), want.size()) << got.dump();
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "case " << i;
    cmdpage::report("spoken");
    // Each speech first stops the one before ("-C").
    auto calls = cmdpage::wait_calls("spd-say", 4);
    json spoken = json::array();
    for (const auto& c : calls)
        if (c != json::array({"-C"})) spoken.push_back(c.back());
    EXPECT_EQ(spoken, json::array({"a" + fffd + "b", fffd + "c\xF0\x9F\x98\x80"}));
}

// What the transport cannot carry rejects at once, with a clear text; no call
// stays pending. Plain values beside them still travel.
TEST(DocumentOrigin, UnsendableArgumentsRejectWithinASecond) {
    Standin::reset();
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
  const cases = [
    ['tts_stop', { f: () => 1 }],
    ['tts_stop', { s: Symbol('x') }],
    ['tts_stop', new Proxy({ a: 1 }, {})],
    ['tts_stop', { list: [1, new Proxy([], {})] }],
    ['tts_stop', { node: document.body }],
    ['tts_stop', { w: window }],
    [42, {}],
    [null, {}],
    [Symbol('tts_stop'), {}],
    ['tts_stop', { plain: [1, 'two', { three: null }] }],
  ];
  const out = [];
  for (const [cmd, args] of cases) {
    const t0 = performance.now();
    const answer = await Promise.race([call(cmd, args), sleep(1000).then(() => 'pending')]);
    out.push({ answer, fast: performance.now() - t0 < 1000 });
  }
  pqReport('unsendable', out);
)JS"));
    Program program(cmdpage::program_options());
    const auto bad = [](std::string_view why) { return json{{"err", "invalid args for command tts_stop: " + std::string(why)}}; };
    const json name_error = {{"err", "invalid command name: expected a string"}};
    const json want = json::array({bad("a function cannot be sent"), bad("a symbol cannot be sent"),
                                   bad("a Proxy cannot be sent"), bad("a Proxy cannot be sent"),
                                   bad("a DOM object cannot be sent"), bad("a DOM object cannot be sent"), name_error,
                                   name_error, name_error, {{"ok", nullptr}}});
    json got = cmdpage::report("unsendable");
    ASSERT_EQ(got.size(), want.size()) << got.dump();
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i]["answer"], want[i]) << "case " << i;
        EXPECT_EQ(got[i]["fast"], true) << "case " << i;
    }
}

}  // namespace
