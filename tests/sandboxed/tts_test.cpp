// Speech end to end: the panel page's messages through the desktop bridge and
// direct calls of the speech commands, as the recording spd-say sees them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "base/gobj.hpp"
#include "command_page.hpp"

namespace {

using namespace std::chrono_literals;
using harness::Program;
using harness::Standin;
using nlohmann::json;

// A fresh directory with links to the named tools as the search path finds
// them now (the sandbox puts the recording stand-ins first): a PATH of this
// directory alone has these tools and nothing else, whatever the machine has
// installed.
std::string tools_dir(std::string_view name, const std::vector<std::string>& tools) {
    std::string dir = harness::temp_dir(name);
    for (const auto& tool : tools) {
        base::GStr found(g_find_program_in_path(tool.c_str()));
        EXPECT_TRUE(found) << tool << " is not on PATH";
        if (found) {
            EXPECT_EQ(symlink(found.get(), (dir + "/" + tool).c_str()), 0) << tool;
        }
    }
    return dir;
}

// The program probes for the speech tool with `which`; the recording
// stand-in needs bash and two of the core tools.
const std::vector<std::string> kProbeTools = {"which"};
const std::vector<std::string> kStandinTools = {"which", "bash", "dirname", "mkdir"};

class Speech : public testing::Test {
protected:
    void SetUp() override {
        Standin::reset();
        cmdpage::clear_records();
    }
};

TEST_F(Speech, BridgeMessagesAreSpokenWithMappedArguments) {
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
      const say = (m) => window.postMessage(Object.assign({ type: 'pelko.tts.speak' }, m), '*');
      // The first message starts the probe; wait for its answer through a ping.
      const pong = new Promise((r) => window.addEventListener('message', (e) => {
        if (e.data && e.data.type === 'pelko.tts.pong') r(e.origin);
      }));
      window.postMessage({ type: 'pelko.tts.ping' }, '*');
      pqReport('pong', await pong);
      await waitFor('/step/1');
      say({ text: '  سلام  ' });
      await sleep(300);
      say({ text: ' ' + 'x'.repeat(449) });
      await sleep(300);
      say({ text: 'a', lang: 'en_US', rate: 0.5 });
      await sleep(300);
      say({ text: 'b', lang: 'de', rate: 2 });
      await sleep(300);
      say({ text: ' \n\t ' });
      window.postMessage({ type: 'pelko.tts.stop' }, '*');
      pqReport('sent', true);
    )JS"));
    Program program(cmdpage::program_options());
    EXPECT_EQ(cmdpage::report("pong"), cmdpage::web_origin()) << "one pong, to the page's own origin";
    auto probed = harness::recorded_calls("spd-say");
    EXPECT_TRUE(probed.empty()) << "the probe only asks `which`";
    Standin::set_page(cmdpage::web_origin() + "/step/1", "go", "text/plain");
    cmdpage::report("sent");
    auto calls = cmdpage::wait_calls("spd-say", 9);
    const json expected = json::array({
        {"-C"}, {"-r", "0", "-l", "fa", "--", "سلام"},
        {"-C"}, {"-r", "0", "-l", "fa", "--", std::string(399, 'x')},
        {"-C"}, {"-r", "-50", "-l", "en", "--", "a"},
        {"-C"}, {"-r", "100", "-l", "de", "--", "b"},
        {"-C"},  // the stop; the blank text started nothing
    });
    EXPECT_EQ(json(calls), expected);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(harness::recorded_calls("spd-say").size(), expected.size());
    // Finished speakers and probes are collected, not left as zombies.
    for (const auto& child : cmdpage::children_of(program.pid()))
        EXPECT_NE(child.state, 'Z') << child.pid;
}

TEST_F(Speech, CommandsMapTextRateAndLanguage) {
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
      const out = [];
      const cases = [
        { text: '-5 degrees' },
        { text: '  padded  ', rate: 1.5, lang: 'fa-IR' },
        { text: 'z', rate: 0, lang: '' },
        { text: 'z', rate: -3, lang: '-x' },
        { text: 'z', rate: 10, lang: null },
        { text: 'z', rate: null },
        { text: 'y'.repeat(401) },
        { text: '\u{1F600}'.repeat(400) },
        { text: ' \n \n ' },
      ];
      for (const c of cases) out.push(await call('tts_speak', c));
      out.push(await call('tts_speak', {}));
      out.push(await call('tts_speak', { text: null }));
      out.push(await call('tts_speak', { text: 'a', rate: 'fast' }));
      out.push(await call('tts_speak', { text: 'a\u0000b' }));
      out.push(await call('tts_stop', { any: 1 }));
      out.push(await call('tts_available', {}));
      pqReport('answers', out);
    )JS"));
    Program program(cmdpage::program_options());
    json answers = cmdpage::report("answers");
    ASSERT_TRUE(answers.is_array());
    ASSERT_EQ(answers.size(), 15u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(answers[i], json({{"ok", nullptr}})) << i;
    EXPECT_EQ(answers[9]["err"],
              "invalid args `text` for command `tts_speak`: command tts_speak missing required key text");
    EXPECT_EQ(answers[10].value("err", std::string()).rfind("invalid args `text` for command `tts_speak`: ", 0), 0u);
    EXPECT_EQ(answers[11].value("err", std::string()).rfind("invalid args `rate` for command `tts_speak`: ", 0), 0u);
    EXPECT_EQ(answers[12], json({{"err", "nul byte found in provided data"}}));
    EXPECT_EQ(answers[13], json({{"ok", nullptr}}));
    EXPECT_EQ(answers[14], json({{"ok", true}}));

    std::string smiles;
    for (int i = 0; i < 400; ++i) smiles += "\xF0\x9F\x98\x80";
    const json expected = json::array({
        {"-C"}, {"-r", "0", "--", "-5 degrees"},
        {"-C"}, {"-r", "50", "-l", "fa", "--", "  padded  "},
        {"-C"}, {"-r", "-90", "-l", "", "--", "z"},
        {"-C"}, {"-r", "-90", "-l", "", "--", "z"},
        {"-C"}, {"-r", "100", "--", "z"},
        {"-C"}, {"-r", "0", "--", "z"},
        {"-C"}, {"-r", "0", "--", std::string(400, 'y')},
        {"-C"}, {"-r", "0", "--", smiles},
        {"-C"},  // the NUL text: cancelled, then refused at the start
        {"-C"},  // tts_stop
    });
    // A speaker is not waited for, so its record may come after the next
    // cancel's: compare the calls, not their order across utterances.
    auto sorted = [](json calls) {
        std::sort(calls.begin(), calls.end());
        return calls;
    };
    EXPECT_EQ(sorted(cmdpage::wait_calls("spd-say", expected.size())), sorted(expected));
}

TEST_F(Speech, ForeignMessagesAreIgnored) {
    Standin::set_page("https://foreign.example.org/frame", R"(<script>
      parent.postMessage({ type: 'pelko.tts.speak', text: 'foreign' }, '*');
      parent.postMessage({ type: 'pelko.tts.ping' }, '*');
    </script>)");
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
      let pongs = 0;
      window.addEventListener('message', (e) => { if (e.data && e.data.type === 'pelko.tts.pong') pongs++; });
      // Let the probe settle first, so the frames' messages are not merely early.
      window.postMessage({ type: 'pelko.tts.ping' }, '*');
      await sleep(1000);
      const add = (attrs) => new Promise((r) => {
        const f = document.createElement('iframe');
        for (const k in attrs) f.setAttribute(k, attrs[k]);
        f.onload = () => r();
        document.body.appendChild(f);
      });
      await add({ src: 'https://foreign.example.org/frame' });
      await add({ sandbox: 'allow-scripts', srcdoc: "<script>parent.postMessage({type:'pelko.tts.speak',text:'sandboxed'},'*')</" + "script>" });
      await sleep(1000);
      window.postMessage({ type: 'pelko.tts.speak', text: 'own' }, '*');
      await sleep(500);
      pqReport('pongs', pongs);
    )JS"));
    Program program(cmdpage::program_options());
    EXPECT_EQ(cmdpage::report("pongs"), 1) << "only the page's own ping is answered";
    EXPECT_EQ(json(harness::recorded_calls("spd-say")), json::array({{"-C"}, {"-r", "0", "-l", "fa", "--", "own"}}));
}

TEST_F(Speech, WithoutTheToolNothingIsSpokenOrAnswered) {
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
      let pongs = 0;
      window.addEventListener('message', (e) => { if (e.data && e.data.type === 'pelko.tts.pong') pongs++; });
      window.postMessage({ type: 'pelko.tts.ping' }, '*');
      window.postMessage({ type: 'pelko.tts.speak', text: 'x' }, '*');
      await sleep(1500);
      pqReport('answers', {
        pongs,
        available: await call('tts_available', {}),
        speak: await call('tts_speak', { text: 'x' }),
        empty: await call('tts_speak', { text: '' }),
        stop: await call('tts_stop', {}),
      });
    )JS"));
    // A search path of `which` alone: no spd-say, neither the recording one
    // nor one the machine may have installed.
    Program program(cmdpage::program_options({{"PATH", tools_dir("tts-none", kProbeTools)}}));
    EXPECT_EQ(cmdpage::report("answers"), json({{"pongs", 0},
                                                {"available", {{"ok", false}}},
                                                {"speak", {{"err", "no tts backend"}}},
                                                {"empty", {{"err", "no tts backend"}}},
                                                {"stop", {{"ok", nullptr}}}}));
}

TEST_F(Speech, ProbeIsCachedButSpeakAndStopSeeTheToolGo) {
    // The tool is a link in a directory of this test, removed midway; the
    // directory is the whole search path.
    std::string dir = tools_dir("tts-path", kStandinTools);
    std::string link = dir + "/spd-say";
    ASSERT_EQ(symlink((std::string(PQ_SOURCE_DIR) + "/tools/fakes/spd-say").c_str(), link.c_str()), 0);
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
      const first = await call('tts_available', {});
      pqReport('first', first);
      await waitFor('/step/removed');
      pqReport('after', {
        available: await call('tts_available', {}),
        speak: await call('tts_speak', { text: 'x' }),
        stop: await call('tts_stop', {}),
      });
    )JS"));
    Program program(cmdpage::program_options({{"PATH", dir}}));
    EXPECT_EQ(cmdpage::report("first"), json({{"ok", true}}));
    ASSERT_EQ(unlink(link.c_str()), 0);
    Standin::set_page(cmdpage::web_origin() + "/step/removed", "go", "text/plain");
    EXPECT_EQ(cmdpage::report("after"), json({{"available", {{"ok", true}}},
                                              {"speak", {{"err", "no tts backend"}}},
                                              {"stop", {{"ok", nullptr}}}}));
}

TEST_F(Speech, HangingToolDoesNotFreezeTheWindow) {
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
      const t0 = performance.now();
      const speak = await call('tts_speak', { text: 'slow' });
      const t1 = performance.now();
      const stop = await call('tts_stop', {});
      const t2 = performance.now();
      pqReport('hung', { speak, stop, speak_ms: t1 - t0, stop_ms: t2 - t1 });
    )JS"));
    Program program(cmdpage::program_options({{"PQ_FAKE_SPD_SAY_SLEEP", "60"}}));
    json r = cmdpage::report("hung", 60s);
    EXPECT_EQ(r["speak"], json({{"ok", nullptr}}));
    EXPECT_EQ(r["stop"], json({{"ok", nullptr}}));
    // The cancel is given 2 s; a wait for the 60 s tool would show here.
    EXPECT_LT(r["speak_ms"].get<double>(), 15000);
    EXPECT_LT(r["stop_ms"].get<double>(), 15000);
    auto calls = cmdpage::wait_calls("spd-say", 3);
    ASSERT_EQ(calls.size(), 3u) << json(calls);
    EXPECT_EQ(calls[0], json({"-C"})) << "the cancel before speaking is waited for";
    // The utterance is not waited for: on a busy machine its tool may write
    // its record after the stop's cancel.
    std::sort(calls.begin() + 1, calls.end());
    EXPECT_EQ(json(calls), json::array({{"-C"}, {"-C"}, {"-r", "0", "--", "slow"}}));
}

}  // namespace
